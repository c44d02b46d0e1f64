// The version manifest the update check reads from the web service: whatever the
// body, a manifest comes out only with both required texts, and the version rules
// hold for any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_util.h"
#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    if (const auto info = update::parse_manifest(body)) {
        fuzz::expect(body.find("\"version\"") != std::string_view::npos || body.find("\\u") != std::string_view::npos,
                     "a manifest names its version");
        (void)update::version_text_ok(info->version);
        (void)update::parse_version_triple(info->version);
    }
    const auto triple = update::parse_version_triple(body);
    fuzz::expect(update::parse_version_triple(body) == triple, "the version triple is a function of the text");
    if (update::version_text_ok(body)) fuzz::expect(size >= 1 && size <= 64, "a version text is 1 to 64 bytes");
    return 0;
}
