#include "ui/theme/fonts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "tvr/atomic_write.h"
#include "ui/theme/font_cache.h"

namespace tav::ui {

std::vector<BakeRequest> plan_font_bakes(float k) {
    // Design sizes the text styles and shared widgets draw at, per family.
    struct Need {
        FontFamily family;
        std::vector<float> sizes;  // ascending; the last is the one kept at large scales
    };
    static const Need needs[] = {
        {FontFamily::Proportional, {12.0f, 13.0f, 14.0f}},
        {FontFamily::Monospace, {12.5f}},
        {FontFamily::Bold, {14.0f, 16.0f}},
    };
    // Above this scale a Hangul face costs over 1.5 times its size at scale 1; drawing the
    // smaller styles from the largest baked size then reads just as well.
    constexpr float all_sizes_up_to = 1.25f;
    std::vector<BakeRequest> plan;
    for (const Need& need : needs) {
        if (k <= all_sizes_up_to) {
            for (float size : need.sizes) plan.push_back({need.family, std::round(size * k * 2) / 2});
        } else {
            plan.push_back({need.family, std::round(need.sizes.back() * k * 2) / 2});
        }
    }
    return plan;
}

const ImWchar* theme_glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x00FF,  // Basic Latin, Latin-1 (× · ±)
        0x0370, 0x03FF,  // Greek
        0x2000, 0x206F,  // general punctuation (– — ‘ ’ …)
        0x20A0, 0x20CF,  // currency (₩)
        0x2190, 0x21FF,  // arrows
        0x2200, 0x22FF,  // mathematical operators (− ≤ ∞)
        0x2300, 0x23FF,  // technical (⌈ ⏰ ⏸)
        0x2460, 0x24FF,  // enclosed alphanumerics
        0x2500, 0x25FF,  // box drawing and geometric shapes (□ ■ ▶ ●)
        0x2600, 0x26FF,  // miscellaneous symbols (⚠)
        0x2700, 0x27BF,  // dingbats (✔ ✗ ❐)
        0x3000, 0x303F,  // CJK punctuation
        0x3131, 0x318E,  // Hangul compatibility jamo
        0xAC00, 0xD7A3,  // Hangul syllables
        0xFF00, 0xFFEF,  // full-width forms (＋)
        0xFFFD, 0xFFFD,  // replacement character
        0,
    };
    return ranges;
}

bool ThemeFonts::rebuild(const FontDefinitions& definitions, float k) {
    if (generation_ != 0 && scale_ == k && definitions_.same_as(definitions)) return false;
    const auto start = std::chrono::steady_clock::now();

    atlas.Clear();
    baked_.clear();
    restored_.reset();
    atlas.Flags = ImFontAtlasFlags_NoPowerOfTwoHeight | ImFontAtlasFlags_NoMouseCursors;
    // A wider texture keeps the height within common texture limits at large scales.
    atlas.TexDesiredWidth = k <= 1.5f ? 4096 : 8192;

    const std::vector<BakeRequest> plan = plan_font_bakes(k);
    for (const BakeRequest& request : plan) {
        ImFont* font = nullptr;
        const auto fit = definitions.families.find(request.family);
        std::vector<std::string> names;
        if (fit != definitions.families.end()) names = fit->second;
        // A family that ended up empty still needs glyphs: the toolkit's font serves.
        if (names.empty()) names.push_back(std::string(builtin_font_name));
        for (const std::string& name : names) {
            const auto dit = definitions.fonts.find(name);
            if (dit == definitions.fonts.end()) continue;
            ImFontConfig cfg;
            cfg.MergeMode = font != nullptr;
            cfg.SizePixels = request.pixels;
            cfg.OversampleH = 1;
            cfg.OversampleV = 1;
            cfg.PixelSnapH = true;
            cfg.GlyphRanges = theme_glyph_ranges();
            cfg.FontNo = dit->second.face;
            ImFont* added = nullptr;
            if (!dit->second.bytes) {
                added = atlas.AddFontDefault(&cfg);
            } else {
                const auto& bytes = *dit->second.bytes;
                // The toolkit copies font data it does not own, megabytes for every size
                // of every face; handed over as its own it takes the pointer as it is.
                // The bytes stay ours (alive in definitions_), so the atlas must not
                // free them afterwards.
                cfg.FontDataOwnedByAtlas = true;
                added = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                                   static_cast<int>(bytes.size()), request.pixels, &cfg);
                if (added != nullptr) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
            }
            if (font == nullptr) font = added;
        }
        if (font != nullptr) baked_.push_back({request.family, request.pixels, font});
    }
    definitions_ = definitions;
    scale_ = k;

    // The inputs are in place either way, so the atlas can be built again later.
    const bool cached = restore_from_cache(plan, k);
    if (!cached) {
        atlas.Build();
        store_in_cache(plan, k);
    }
    stats_ = {};
    stats_.width = atlas.TexWidth;
    stats_.height = atlas.TexHeight;
    stats_.texture_bytes =
        static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
    for (const ImFont* f : atlas.Fonts) stats_.glyphs += f->Glyphs.Size;
    stats_.build_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    stats_.from_cache = cached;
    ++generation_;
    return true;
}

void ThemeFonts::read_cache_ahead() {
    if (!cache_file_) return;
    if (auto file = read_font_cache_file(*cache_file_)) cache_ahead_ = decode_font_cache(std::move(*file));
}

bool ThemeFonts::restore_from_cache(const std::vector<BakeRequest>& plan, float k) {
    if (!cache_file_) return false;
    if (!cache_ahead_) read_cache_ahead();
    // A cache not taken is unmapped here, before a bake writes the file anew.
    std::optional<DecodedFontCache> cache = std::exchange(cache_ahead_, std::nullopt);
    if (!cache || !apply_font_cache(*cache, font_cache_key(definitions_, k, plan, atlas), atlas))
        return false;
    restored_ = std::move(cache);
    return true;
}

ThemeFonts::TexturePixels ThemeFonts::texture() const {
    if (restored_) return {restored_->pixels, restored_->width, restored_->height};
    return {atlas.TexPixelsAlpha8, atlas.TexWidth, atlas.TexHeight};
}

void ThemeFonts::release_texture() {
    restored_.reset();
    atlas.ClearTexData();
}

void ThemeFonts::store_in_cache(const std::vector<BakeRequest>& plan, float k) const {
    if (!cache_file_) return;
    const std::string bytes = encode_font_cache(font_cache_key(definitions_, k, plan, atlas), atlas);
    // A cache that cannot be written costs the next start its bake, nothing else.
    if (!bytes.empty()) (void)tvr::write_file_atomic(*cache_file_, bytes);
}

ImFont* ThemeFonts::pick(FontFamily family, float pixels) const {
    const Baked* best = nullptr;
    const Baked* largest = nullptr;
    for (const Baked& b : baked_) {
        if (b.family != family) continue;
        if (largest == nullptr || b.pixels > largest->pixels) largest = &b;
        if (b.pixels + 0.01f >= pixels && (best == nullptr || b.pixels < best->pixels)) best = &b;
    }
    if (best != nullptr) return best->font;
    if (largest != nullptr) return largest->font;
    return baked_.empty() ? nullptr : baked_.front().font;
}

}  // namespace tav::ui
