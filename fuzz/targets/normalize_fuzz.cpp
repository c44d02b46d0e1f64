// Step normalisation over steps from files: any JSON object gives a step or
// a printable fault, and a normalised step normalises to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "fuzz_util.h"
#include "steps/normalize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    auto parsed = json_parse(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    (void)read_table_rows(*parsed);
    if (!parsed->is_object()) return 0;
    auto step = normalize_step(*parsed);
    if (!step) {
        fuzz::check_error(step.error());
        return 0;
    }
    auto again = normalize_step(*step);
    fuzz::expect(again.has_value(), "a normalised step is accepted again");
    fuzz::expect(json_equal(*again, *step), "normalising twice changes nothing");
    return 0;
}
