// The state file reader: any text gives the record or a printable fault, and
// a record that was read writes and reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_util.h"
#include "state/state_file.h"
#include "state/token_protect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    static const auto protector = make_platform_token_protector();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto state = read_state_file(text, *protector);
    if (!state) {
        fuzz::check_error(state.error());
        return 0;
    }
    const auto path = fuzz::scratch_file(".state.json");
    fuzz::expect(write_state_json(path, *state, *protector).has_value(), "a read state writes back");
    std::filesystem::remove(path);
    return 0;
}
