#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/") with canonical "="
// padding. Pure functions, any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

// Always pads to a multiple of four characters.
[[nodiscard]] std::string base64_encode(std::span<const std::uint8_t> bytes);

// Strict decoding: the length must be a multiple of four, "=" may only close the
// last group (one or two of them), and the bits that padding drops must be zero,
// so every byte string has exactly one accepted text. White space is not skipped.
// On failure the error holds a short English description of the fault
// ("invalid symbol ...", "invalid length", "invalid last symbol ...",
// "invalid padding") for callers that show it.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> base64_decode_explained(
    std::string_view text);

// The same decoding for callers that only need to know whether it worked.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace tav
