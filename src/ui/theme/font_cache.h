#pragma once
// The baked font atlas kept in a file between starts: baking the Hangul faces costs
// about a second of CPU, reading them back a few milliseconds. The file holds the
// fonts' metrics and glyphs and the one-channel texture (as it is, with a check of its
// own), under a key of everything the bake depends on; a file that is missing, damaged
// or made for other fonts or another scale is ignored and the atlas is baked. Pure.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mapped_file.h"
#include "ui/imgui_inc.h"

namespace tav::ui {

struct FontDefinitions;
struct BakeRequest;

// The cache file's name in the data folder.
inline constexpr std::string_view font_cache_file_name = "tavrune_fonts.cache";

// Everything the bake's result depends on: the font bytes, names, faces and family
// orders, the scale, the sizes planned for it, the glyph ranges, the atlas settings
// and the toolkit's version.
std::uint64_t font_cache_key(const FontDefinitions& definitions, float k,
                             const std::vector<BakeRequest>& plan, const ImFontAtlas& atlas);

// The bytes of the cache file for an atlas that has been built.
std::string encode_font_cache(std::uint64_t key, const ImFontAtlas& atlas);

struct CachedGlyph {
    std::uint32_t codepoint;
    float x0, y0, x1, y1, u0, v0, u1, v1, advance_x;
};

struct CachedFont {
    float size = 0;
    float ascent = 0;
    float descent = 0;
    std::vector<CachedGlyph> glyphs;
};

// A whole cache file checked: everything of a restore that needs neither the fonts nor
// the atlas, so it can be done while those are not known yet. The texture stays in the
// file's mapping, which the GPU upload reads.
struct DecodedFontCache {
    std::uint64_t key = 0;
    int width = 0;
    int height = 0;
    ImVec2 white;
    std::array<ImVec4, IM_DRAWLIST_TEX_LINES_WIDTH_MAX + 1> lines{};
    std::vector<CachedFont> fonts;
    MappedFile file;
    const unsigned char* pixels = nullptr;  // one channel, width x height, in `file`
};

// None when the file is not a whole, undamaged cache file.
std::optional<DecodedFontCache> decode_font_cache(MappedFile file);

// Fills the fonts of an atlas whose inputs were added in the same order as for the
// bake the file was made from, without building it; its texture's size is set, its
// pixels are left in the cache. False, with the atlas untouched, when the cache was
// made under another key or for another number of fonts.
bool apply_font_cache(const DecodedFontCache& cache, std::uint64_t key, ImFontAtlas& atlas);

// The file mapped, or none when it is missing, unreadable or implausibly large.
std::optional<MappedFile> read_font_cache_file(const std::filesystem::path& path);

}  // namespace tav::ui
