/*
 * Turns a font file into a parsed face that keeps its own bytes: the file is read whole, its table
 * directory is checked against the file size, and only then does stb_truetype initialise from it.
 * Every failure along the way comes out as a null pointer. The define must stand before the
 * include, because the header is expanded only once here.
 */
#define STB_TRUETYPE_IMPLEMENTATION
#include "fonts/system_font.h"

#include <cstring>

#include "core/path.h"
#include "fonts/font_files.h"

namespace tav::ui {

namespace {

// Widening each byte first keeps a top byte of 0x80 or more from shifting into the sign bit of an
// int.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// stb_truetype trusts its input; this checks that the tables it reads lie in the file.
bool plausible_font(const std::vector<unsigned char>& bytes, int offset) {
    const std::size_t size = bytes.size();
    if (offset < 0 || static_cast<std::size_t>(offset) + 12 > size) return false;
    const unsigned char* base = bytes.data() + offset;
    const std::size_t tables = (std::size_t{base[4]} << 8) | base[5];
    // Twelve header bytes, then 16 per table: 10 tables at offset 0 need 172 bytes.
    if (static_cast<std::size_t>(offset) + 12 + tables * 16 > size) return false;
    for (std::size_t i = 0; i < tables; ++i) {
        const unsigned char* rec = base + 12 + i * 16;
        const std::uint64_t at = be32(rec + 8);
        const std::uint64_t len = be32(rec + 12);
        // Table positions count from the start of the file, not from the face. The 64-bit sum of
        // two 32-bit values cannot wrap.
        if (at + len > size) return false;
    }
    return true;
}

}  // namespace

std::shared_ptr<const SystemFont> load_system_font(std::string_view file_name) {
    const auto path = windows_fonts_folder() / path_from_utf8(file_name);
    auto bytes = read_font_file(path);
    if (!bytes) return nullptr;
    return parse_system_font(std::move(*bytes), 0);
}

std::shared_ptr<const SystemFont> parse_system_font(std::vector<unsigned char> bytes, int face) {
    if (bytes.empty()) return nullptr;
    auto font = std::make_shared<SystemFont>();
    // The parsed info points into this buffer, so the bytes must not be resized or replaced once
    // it is initialised.
    font->bytes = std::move(bytes);
    const int offset = stbtt_GetFontOffsetForIndex(font->bytes.data(), face);
    if (!plausible_font(font->bytes, offset)) return nullptr;
    if (stbtt_InitFont(&font->info, font->bytes.data(), offset) == 0) return nullptr;
    return font;
}

// The static is initialised once, with concurrent first callers waiting for it.
std::shared_ptr<const SystemFont> overlay_regular_font() {
    static const std::shared_ptr<const SystemFont> font = load_system_font("malgun.ttf");
    return font;
}

std::shared_ptr<const SystemFont> overlay_bold_font() {
    static const std::shared_ptr<const SystemFont> font = load_system_font("malgunbd.ttf");
    return font;
}

}  // namespace tav::ui
