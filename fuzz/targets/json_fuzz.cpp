// The JSON parser and writer: any text parses or fails printably, and what
// parses writes back to a text that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = json_parse(text);
    if (!parsed) {
        fuzz::check_error(parsed.error());
        return 0;
    }
    for (const JsonStyle style : {JsonStyle::Compact, JsonStyle::Pretty}) {
        const std::string written = json_write(*parsed, style);
        auto again = json_parse(written);
        fuzz::expect(again.has_value(), "written JSON parses");
        // Invalid UTF-8 in strings is written as U+FFFD, so only valid input
        // must come back equal.
        if (utf8_valid(text)) fuzz::expect(json_equal(*parsed, *again), "round trip keeps the value");
    }
    return 0;
}
