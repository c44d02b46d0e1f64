/*
 * Stores a baked Dear ImGui font atlas as one run of bytes and restores it without baking again.
 * font_cache_key hashes the inputs of a bake, encode_font_cache writes that key with the metrics,
 * glyphs and texture, and decode_font_cache checks a mapped file and leaves the pixels where they
 * lie. apply_font_cache then compares the keys and fills the atlas. Encoder and decoder walk the
 * same fields in the same order with values in their in-memory form, so a change to one, or to
 * CachedGlyph, needs the other changed and format_version raised.
 */
#include "ui/theme/font_cache.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/mapped_file.h"
#include "ui/theme/fonts.h"

namespace tav::ui {

namespace {

// Eight characters without a terminator, which is why it is compared with an explicit size.
constexpr char magic[8] = {'T', 'A', 'V', 'F', 'O', 'N', 'T', 'S'};
// Written to the header and also hashed into the key, so raising it turns away older files on both
// counts.
constexpr std::uint32_t format_version = 2;
// Far above any atlas the theme bakes; a larger figure means a damaged file.
constexpr int max_texture_side = 16384;
// Limits each font and also the sum over all fonts, 1,048,576 glyphs, so a damaged count cannot
// ask for a huge allocation.
constexpr std::uint32_t max_glyphs = 1u << 20;
constexpr std::uint32_t max_fonts = 256;
constexpr std::uintmax_t max_file_bytes = 256u << 20;

// A 64-bit hash over words, for the cache key only: it finds a changed input, it does
// not guard against a crafted one (the file is the program's own).
class KeyHash {
  public:
    // Takes eight bytes at a time, then a last word with the rest and the length. Eleven bytes
    // give one full word and a tail of three bytes, with 11 in the top byte, which a tail of at
    // most seven bytes leaves free. The length word comes even when nothing is left over, so "ab",
    // "c" and "a", "bc" feed different words.
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, p + i, n - i);
        word(tail ^ (static_cast<std::uint64_t>(n) << 56));
    }
    // Hashes the raw bytes, so T should have no padding, whose content may differ between equal
    // values.
    template <class T>
    requires std::is_trivially_copyable_v<T>
    void value(const T& v) { bytes(&v, sizeof(v)); }
    void text(std::string_view s) { bytes(s.data(), s.size()); }
    [[nodiscard]] std::uint64_t result() const { return h_ ^ (h_ >> 29); }

  private:
    void word(std::uint64_t w) {
        h_ ^= w;
        h_ *= 0x9E3779B97F4A7C15ull;
        h_ ^= h_ >> 32;
    }
    std::uint64_t h_ = 0xCBF29CE484222325ull;
};

class Writer {
  public:
    // Appends the value as it lies in memory, without alignment between fields.
    template <class T>
    requires std::is_trivially_copyable_v<T>
    void put(const T& v) { out_.append(reinterpret_cast<const char*>(&v), sizeof(v)); }
    void raw(const void* data, std::size_t n) { out_.append(static_cast<const char*>(data), n); }
    std::string take() { return std::move(out_); }

  private:
    std::string out_;
};

class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    template <class T>
    requires std::is_trivially_copyable_v<T>
    bool get(T& v) {
        // at_ never passes the end, so the subtraction cannot wrap. A failed read leaves the
        // position and v unchanged.
        if (in_.size() - at_ < sizeof(T)) return false;
        // Copied rather than cast, because fields in the file are not aligned.
        std::memcpy(&v, in_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    // Hands out a view into the input, not a copy; this is how the texture stays in the mapped
    // file.
    bool take(std::size_t n, std::string_view& out) {
        if (in_.size() - at_ < n) return false;
        out = in_.substr(at_, n);
        at_ += n;
        return true;
    }
    [[nodiscard]] bool at_end() const { return at_ == in_.size(); }

  private:
    std::string_view in_;
    std::size_t at_ = 0;
};

// Finds a texture damaged on disk, a few milliseconds for the whole atlas.
std::uint64_t pixel_check(const unsigned char* pixels, std::size_t n) {
    KeyHash h;
    h.bytes(pixels, n);
    return h.result();
}

bool finite(float v) {
    return std::isfinite(v);
}

bool in_unit(float v) {
    // NaN fails both comparisons, so it is turned away as well.
    return v >= 0.0f && v <= 1.0f;
}

}  // namespace

std::uint64_t font_cache_key(const FontDefinitions& definitions, float k,
                             const std::vector<BakeRequest>& plan, const ImFontAtlas& atlas) {
    // Anything that alters the baked result has to be fed in here, or an outdated file would still
    // match. The order counts too: the same requests in another order give another key.
    KeyHash h;
    h.value(format_version);
    h.value(static_cast<std::uint32_t>(IMGUI_VERSION_NUM));
    h.value(static_cast<std::uint32_t>(sizeof(ImWchar)));
    h.value(static_cast<std::uint32_t>(IM_DRAWLIST_TEX_LINES_WIDTH_MAX));
    h.value(k);
    h.value(atlas.Flags);
    h.value(atlas.TexDesiredWidth);
    h.value(atlas.TexGlyphPadding);
    // The ranges are a zero-terminated list of bounds.
    for (const ImWchar* r = theme_glyph_ranges(); *r != 0; ++r) h.value(*r);
    for (const BakeRequest& b : plan) {
        h.value(static_cast<int>(b.family));
        h.value(b.pixels);
    }
    for (const auto& [family, names] : definitions.families) {
        h.value(static_cast<int>(family));
        // The count marks where one family's names end and the next family begins.
        h.value(names.size());
        for (const std::string& name : names) h.text(name);
    }
    for (const auto& [name, data] : definitions.fonts) {
        h.text(name);
        h.value(data.face);
        if (data.bytes) {
            h.bytes(data.bytes->data(), data.bytes->size());
        } else {
            // A font without bytes still adds a word, so it keeps its place in the sequence.
            h.value(std::size_t{0});
        }
    }
    return h.result();
}

std::string encode_font_cache(std::uint64_t key, const ImFontAtlas& atlas) {
    Writer w;
    w.raw(magic, sizeof(magic));
    w.put(format_version);
    w.put(key);
    w.put(atlas.TexWidth);
    w.put(atlas.TexHeight);
    w.put(atlas.TexUvWhitePixel);
    for (const ImVec4& line : atlas.TexUvLines) w.put(line);
    w.put(static_cast<std::uint32_t>(atlas.Fonts.Size));
    for (const ImFont* font : atlas.Fonts) {
        w.put(font->FontSize);
        w.put(font->Ascent);
        w.put(font->Descent);
        w.put(static_cast<std::uint32_t>(font->Glyphs.Size));
        for (const ImFontGlyph& g : font->Glyphs) {
            // Copied field by field because the toolkit's glyph packs the codepoint into a bit
            // field with flags.
            w.put(CachedGlyph{g.Codepoint, g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1, g.AdvanceX});
        }
    }
    // Without 8-bit pixels there is nothing to restore from, so the result is empty and the part
    // written so far is dropped.
    if (atlas.TexPixelsAlpha8 == nullptr) return {};
    // The texture as it is: a start maps the file and uploads the pixels where they lie,
    // with no fresh buffer to inflate them into (faulting that in alone took 40 ms).
    const std::size_t plain =
        static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight);
    w.put(pixel_check(atlas.TexPixelsAlpha8, plain));
    w.raw(atlas.TexPixelsAlpha8, plain);
    return w.take();
}

std::optional<DecodedFontCache> decode_font_cache(MappedFile file) {
    // This view is taken before the file moves into the cache, so the mapping has to keep its
    // address through the move.
    const std::string_view bytes = file.bytes();
    Reader r(bytes);
    std::string_view head;
    std::uint32_t version = 0;
    DecodedFontCache cache{.file = std::move(file)};
    std::uint32_t font_count = 0;
    if (!r.take(sizeof(magic), head) || head != std::string_view(magic, sizeof(magic))) return std::nullopt;
    // The key is only read here; apply_font_cache compares it.
    if (!r.get(version) || version != format_version || !r.get(cache.key)) return std::nullopt;
    if (!r.get(cache.width) || !r.get(cache.height) || cache.width <= 0 || cache.height <= 0 ||
        cache.width > max_texture_side || cache.height > max_texture_side) {
        return std::nullopt;
    }
    if (!r.get(cache.white) || !in_unit(cache.white.x) || !in_unit(cache.white.y)) return std::nullopt;
    for (ImVec4& line : cache.lines) {
        if (!r.get(line) || !in_unit(line.x) || !in_unit(line.y) || !in_unit(line.z) || !in_unit(line.w))
            return std::nullopt;
    }
    if (!r.get(font_count) || font_count > max_fonts) return std::nullopt;

    cache.fonts.resize(font_count);
    std::uint32_t total = 0;
    for (CachedFont& f : cache.fonts) {
        std::uint32_t count = 0;
        if (!r.get(f.size) || !r.get(f.ascent) || !r.get(f.descent) || !r.get(count)) return std::nullopt;
        if (!finite(f.size) || f.size <= 0 || !finite(f.ascent) || !finite(f.descent)) return std::nullopt;
        // Capping the count before adding keeps the sum from overflowing: total is at most 2^20
        // before each addition, so at most 2^21 after it. The test below then runs before the
        // glyphs are allocated.
        total += std::min(count, max_glyphs);
        if (count == 0 || count > max_glyphs || total > max_glyphs) return std::nullopt;
        f.glyphs.resize(count);
        for (CachedGlyph& g : f.glyphs) {
            if (!r.get(g)) return std::nullopt;
            if (g.codepoint > IM_UNICODE_CODEPOINT_MAX) return std::nullopt;
            for (float v : {g.x0, g.y0, g.x1, g.y1, g.advance_x}) {
                if (!finite(v)) return std::nullopt;
            }
            for (float v : {g.u0, g.v0, g.u1, g.v1}) {
                if (!in_unit(v)) return std::nullopt;
            }
        }
    }

    std::uint64_t check = 0;
    std::string_view pixels;
    // Both sides were limited to 16384, so the product is at most 268,435,456.
    const std::size_t plain = static_cast<std::size_t>(cache.width) * static_cast<std::size_t>(cache.height);
    // The pixels must end exactly at the file's end; missing or extra bytes both fail.
    if (!r.get(check) || !r.take(plain, pixels) || !r.at_end()) return std::nullopt;
    // Points into cache.file, so the pixels are valid only while that mapping lives.
    cache.pixels = reinterpret_cast<const unsigned char*>(pixels.data());
    if (pixel_check(cache.pixels, plain) != check) return std::nullopt;
    return cache;
}

bool apply_font_cache(const DecodedFontCache& cache, std::uint64_t key, ImFontAtlas& atlas) {
    // Tested before anything is touched, so on false the atlas is as it was and can still be baked
    // normally.
    if (cache.key != key || cache.fonts.size() != static_cast<std::size_t>(atlas.Fonts.Size)) return false;
    const std::vector<CachedFont>& fonts = cache.fonts;
    const int width = cache.width;
    const int height = cache.height;

    // Everything checked: the atlas takes the fonts as its own bake would have left them.
    atlas.ClearTexData();
    // The atlas holds sizes but no pixels afterwards: the texture is uploaded from cache.pixels,
    // and asking the atlas for its pixels would start its own build.
    atlas.TexWidth = width;
    atlas.TexHeight = height;
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    atlas.TexUvWhitePixel = cache.white;
    // The table has one entry more than the maximum width, hence <=.
    for (int i = 0; i <= IM_DRAWLIST_TEX_LINES_WIDTH_MAX; ++i) atlas.TexUvLines[i] = cache.lines[i];
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        ImFont* font = atlas.Fonts[i];
        const CachedFont& f = fonts[static_cast<std::size_t>(i)];
        // Also resets the container and the metrics, so those are set after it. AddGlyph reads the
        // texture size through ContainerAtlas, which therefore has to be in place first.
        font->ClearOutputData();
        font->ContainerAtlas = &atlas;
        font->FontSize = f.size;
        font->Ascent = f.ascent;
        font->Descent = f.descent;
        font->ConfigData = nullptr;
        font->ConfigDataCount = 0;
        // Several configs can merge into one font: ConfigData points at the first and the count
        // covers all of them. These are pointers into the atlas's own array.
        for (const ImFontConfig& cfg : atlas.ConfigData) {
            if (cfg.DstFont != font) continue;
            if (font->ConfigData == nullptr) font->ConfigData = &cfg;
            ++font->ConfigDataCount;
        }
        font->Glyphs.reserve(static_cast<int>(f.glyphs.size()));
        for (const CachedGlyph& g : f.glyphs) {
            // No config: the advance was already snapped and spaced when it was baked.
            font->AddGlyph(nullptr, static_cast<ImWchar>(g.codepoint), g.x0, g.y0, g.x1, g.y1, g.u0, g.v0,
                           g.u1, g.v1, g.advance_x);
        }
        // Glyph lookup goes through this index, so it is built once all glyphs are in.
        font->BuildLookupTable();
    }
    atlas.TexReady = true;
    return true;
}

std::optional<MappedFile> read_font_cache_file(const std::filesystem::path& path) {
    // Only maps the file; its content is unchecked until decode_font_cache has accepted it.
    return MappedFile::open(path, max_file_bytes);
}

}  // namespace tav::ui
