// Strict base64: what decodes encodes back to the same text, and every
// byte string survives the round trip.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base64.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto decoded = base64_decode_explained(text);
    if (decoded) {
        fuzz::expect(base64_encode(*decoded) == text, "one accepted text per byte string");
    } else {
        fuzz::check_printable(decoded.error());
    }
    const auto encoded = base64_encode(std::span<const std::uint8_t>(data, size));
    const auto back = base64_decode(encoded);
    fuzz::expect(back && back->size() == size && std::equal(back->begin(), back->end(), data),
                 "encode then decode gives the bytes");
    return 0;
}
