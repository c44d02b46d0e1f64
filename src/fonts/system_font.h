#pragma once
// The system fonts the overlay draws its own text with, and the one loader behind them.
// The shared fonts are built once per process on first use; any thread.
// This module also holds stb_truetype's implementation: other modules include
// <stb_truetype.h> for its declarations only.
#include <stb_truetype.h>

#include <memory>
#include <string_view>
#include <vector>

namespace tav::ui {

// A parsed TrueType/OpenType face (face 0 of a collection) with the file's bytes.
struct SystemFont {
    std::vector<unsigned char> bytes;
    stbtt_fontinfo info{};  // points into bytes
};

// The file from the Windows font folder (WINDIR, else "C:\Windows", then "Fonts"),
// parsed; null when it cannot be read or is not a font.
std::shared_ptr<const SystemFont> load_system_font(std::string_view file_name);

// Face `face` of the bytes, parsed; null when they hold no usable font.
std::shared_ptr<const SystemFont> parse_system_font(std::vector<unsigned char> bytes, int face);

// "malgun.ttf" and "malgunbd.ttf", loaded on the first call and kept, a failure too.
std::shared_ptr<const SystemFont> overlay_regular_font();
std::shared_ptr<const SystemFont> overlay_bold_font();

}  // namespace tav::ui
