#pragma once
// Colour comparison of the pixel wait and the pixel condition: a colour read
// from the screen against a step's wanted colour. Pure; any thread.
#include <cstdint>
#include <optional>

namespace tav {

// Three colour bytes; the wanted colour of a step and a pixel read back from
// the screen.
struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// True when every channel differs by at most `tol`. A pixel that could not be
// read (none) never matches, whatever the tolerance; 0 asks for equality and
// 255 accepts every readable colour.
[[nodiscard]] constexpr bool color_within_tol(std::optional<Rgb> got, Rgb want, std::uint8_t tol) {
    if (!got) return false;
    const auto within = [tol](std::uint8_t a, std::uint8_t b) { return (a > b ? a - b : b - a) <= tol; };
    return within(got->r, want.r) && within(got->g, want.g) && within(got->b, want.b);
}

}  // namespace tav
