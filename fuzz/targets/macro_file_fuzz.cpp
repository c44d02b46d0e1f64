// The macro file reader in both forms: the first byte chooses whether the
// rest is the file as it is (plain JSON, or gzip when it starts so) or the
// JSON packed as a ".tvr" file, so the fuzzer reaches the reader behind gzip.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_util.h"
#include "tvr/macro_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    if (size == 0) return 0;
    const bool pack = (data[0] & 1) != 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto path = fuzz::scratch_file(pack ? ".tvr" : ".json");
    std::string bytes = rest;
    if (pack) bytes = fuzz::gzip(rest);
    fuzz::write_file(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    auto file = tvr::read_macro_file(path);
    if (!file) {
        fuzz::check_error(file.error());
    } else {
        // What was read is written again without failing.
        const auto out = fuzz::scratch_file(".out.tvr");
        auto written = tvr::write_macro_file(out, *file, false);
        fuzz::expect(written.has_value(), "a read collection writes back");
        auto again = tvr::read_macro_file(out);
        fuzz::expect(again.has_value(), "a written collection reads back");
        fuzz::expect(again->macros.size() == file->macros.size(), "same number of macros");
        std::filesystem::remove(out);
    }
    std::filesystem::remove(path);
    return 0;
}
