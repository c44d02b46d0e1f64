#pragma once
// Font families of the theme and the baked font atlas behind them: which system font
// files feed which family in which order, and the sizes baked for the text styles.
// Built on the UI thread while a window is created, never during a frame.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/font_files.h"
#include "ui/imgui_inc.h"
#include "ui/theme/font_cache.h"

namespace tav::ui {

// One font of one family baked at one pixel size.
struct BakeRequest {
    FontFamily family;
    float pixels;
    friend bool operator==(const BakeRequest&, const BakeRequest&) = default;
};

// Which sizes to bake for a scale k (theme scale times pixels per point). Every text
// style size is baked at small scales; at large scales one size per family is baked
// and the others are drawn from it, which keeps the Hangul-heavy atlas bounded.
std::vector<BakeRequest> plan_font_bakes(float k);

// The code points baked: Latin, general punctuation, arrows, mathematical and
// technical symbols, shapes, dingbats, Hangul jamo and syllables, full-width forms.
const ImWchar* theme_glyph_ranges();

struct AtlasStats {
    int width = 0;
    int height = 0;
    int glyphs = 0;
    std::size_t texture_bytes = 0;  // one channel
    double build_ms = 0;
    bool from_cache = false;  // read back from the cache file rather than baked
};

// The font atlas of one or more GUI contexts with the fonts baked for the theme. One
// object owns it for every window of the program that shares it.
class ThemeFonts {
  public:
    ThemeFonts() = default;
    // Bakes are kept in `cache_file` and read back from it when nothing they depend on
    // has changed.
    explicit ThemeFonts(std::filesystem::path cache_file) : cache_file_(std::move(cache_file)) {}
    ThemeFonts(const ThemeFonts&) = delete;
    ThemeFonts& operator=(const ThemeFonts&) = delete;

    ImFontAtlas atlas;

    // Rebakes when the definitions or the scale differ from the last bake; returns
    // whether it did. The atlas must not be in use by a frame.
    bool rebuild(const FontDefinitions& definitions, float k);

    // Reads and decodes the cache file now, for the next rebuild to take, while what it
    // needs besides (the fonts, the scale) is still being found. Any thread, while nothing
    // else uses this object; a file that cannot be read is left to the rebuild.
    void read_cache_ahead();

    // The baked font that serves `pixels` best: the smallest of the family at least
    // that large, else the family's largest. Never null after a rebuild.
    [[nodiscard]] ImFont* pick(FontFamily family, float pixels) const;

    // The texture's pixels (one channel, row after row) for the GPU: the bake's own, or
    // those of the cache file it was read from. Null once released.
    struct TexturePixels {
        const unsigned char* data = nullptr;
        int width = 0;
        int height = 0;
    };
    [[nodiscard]] TexturePixels texture() const;
    // Lets the pixels go once they are on the GPU.
    void release_texture();

    [[nodiscard]] const FontDefinitions& definitions() const { return definitions_; }
    [[nodiscard]] const AtlasStats& stats() const { return stats_; }
    // Changes with every rebake, so a renderer knows to upload the texture again.
    [[nodiscard]] std::uint64_t generation() const { return generation_; }

  private:
    struct Baked {
        FontFamily family;
        float pixels;
        ImFont* font;
    };
    bool restore_from_cache(const std::vector<BakeRequest>& plan, float k);
    void store_in_cache(const std::vector<BakeRequest>& plan, float k) const;

    std::optional<std::filesystem::path> cache_file_;
    std::optional<DecodedFontCache> cache_ahead_;
    // The restored atlas's texture, left in the cache file's mapping.
    std::optional<DecodedFontCache> restored_;
    FontDefinitions definitions_;
    float scale_ = 0;
    std::vector<Baked> baked_;
    AtlasStats stats_;
    std::uint64_t generation_ = 0;
};

}  // namespace tav::ui
