#pragma once
// The theme's colours: every fill, outline and text colour the windows use, with
// their roles. Constants only; any thread.
#include <cstdint>

namespace tav::ui {

struct Color {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;

    static constexpr Color hex(std::uint32_t rgb) {
        return Color{static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                     static_cast<std::uint8_t>(rgb), 255};
    }
    // The toolkit's packed colour (straight alpha, red in the low byte).
    [[nodiscard]] constexpr std::uint32_t packed() const {
        return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
               (static_cast<std::uint32_t>(b) << 16) | (static_cast<std::uint32_t>(a) << 24);
    }
    [[nodiscard]] constexpr Color with_alpha(float opacity) const {
        const float v = static_cast<float>(a) * opacity + 0.5f;
        return Color{r, g, b, static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v)};
    }
    friend constexpr bool operator==(Color, Color) = default;
};

namespace palette {
inline constexpr Color deep_background = Color::hex(0x0B0B0D);  // panels, extreme background
inline constexpr Color window_fill = Color::hex(0x121214);      // dialogs, menus, title bar
inline constexpr Color widget_fill = Color::hex(0x161618);      // inactive and open widgets
inline constexpr Color hovered_fill = Color::hex(0x1E1E21);
inline constexpr Color border = Color::hex(0x26262A);
inline constexpr Color hover_border = Color::hex(0x3A3A40);
inline constexpr Color field_outline = Color::hex(0x68686F);
inline constexpr Color selection = Color::hex(0x16312F);  // pressed widgets, selected rows
inline constexpr Color accent = Color::hex(0x2DD4BF);
inline constexpr Color selected_outline = Color::hex(0x1D5953);  // selected chip and list row
inline constexpr Color on_accent = Color::hex(0x06201D);
inline constexpr Color text = Color::hex(0xE4E4E7);
inline constexpr Color weak_text = Color::hex(0xA1A1AA);
inline constexpr Color dim_text = Color::hex(0x82828C);
inline constexpr Color danger = Color::hex(0xF06A6A);
inline constexpr Color warning = Color::hex(0xF0A93C);
inline constexpr Color running_row = Color::hex(0x3F3012);
inline constexpr Color failed_row = Color::hex(0x351B1F);
}  // namespace palette

}  // namespace tav::ui
