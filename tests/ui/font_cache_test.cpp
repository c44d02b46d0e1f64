// The baked font atlas kept between starts: read back, it is the same atlas glyph for
// glyph and pixel for pixel; other fonts, another scale or a damaged file make the
// program bake again and mend the file.
#include "ui/theme/font_cache.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

#include "core/path.h"
#include "ui/theme/fonts.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path path =
        fs::temp_directory_path() / path_from_utf8("tav-글꼴캐시-" + std::to_string(std::random_device{}()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    [[nodiscard]] fs::path cache() const { return path / path_from_utf8(std::string(font_cache_file_name)); }
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The texture the window would upload.
std::vector<unsigned char> texture(const ThemeFonts& fonts) {
    const ThemeFonts::TexturePixels t = fonts.texture();
    if (t.data == nullptr) return {};
    return {t.data, t.data + static_cast<std::size_t>(t.width) * static_cast<std::size_t>(t.height)};
}

// The texture the toolkit has, built by it if it has none.
std::vector<unsigned char> toolkit_texture(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
    return {pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h)};
}

// Same fonts, metrics, glyphs, fallbacks and texture.
void expect_same_atlas(ThemeFonts& a, ThemeFonts& b) {
    ASSERT_EQ(a.atlas.Fonts.Size, b.atlas.Fonts.Size);
    for (int i = 0; i < a.atlas.Fonts.Size; ++i) {
        const ImFont& fa = *a.atlas.Fonts[i];
        const ImFont& fb = *b.atlas.Fonts[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(fa.FontSize, fb.FontSize);
        EXPECT_EQ(fa.Ascent, fb.Ascent);
        EXPECT_EQ(fa.Descent, fb.Descent);
        EXPECT_EQ(fa.FallbackChar, fb.FallbackChar);
        EXPECT_EQ(fa.EllipsisChar, fb.EllipsisChar);
        EXPECT_EQ(fa.FallbackAdvanceX, fb.FallbackAdvanceX);
        ASSERT_EQ(fa.Glyphs.Size, fb.Glyphs.Size);
        int differing = 0;
        for (int g = 0; g < fa.Glyphs.Size; ++g) {
            const ImFontGlyph& x = fa.Glyphs[g];
            const ImFontGlyph& y = fb.Glyphs[g];
            if (x.Codepoint != y.Codepoint || x.Visible != y.Visible || x.AdvanceX != y.AdvanceX ||
                x.X0 != y.X0 || x.Y0 != y.Y0 || x.X1 != y.X1 || x.Y1 != y.Y1 || x.U0 != y.U0 ||
                x.V0 != y.V0 || x.U1 != y.U1 || x.V1 != y.V1) {
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
    }
    EXPECT_EQ(a.atlas.TexWidth, b.atlas.TexWidth);
    EXPECT_EQ(a.atlas.TexHeight, b.atlas.TexHeight);
    EXPECT_EQ(a.atlas.TexUvWhitePixel.x, b.atlas.TexUvWhitePixel.x);
    EXPECT_EQ(a.atlas.TexUvWhitePixel.y, b.atlas.TexUvWhitePixel.y);
    EXPECT_TRUE(texture(a) == texture(b));
}

TEST(FontCache, ASecondStartReadsBackTheSameAtlasWithEveryHangulGlyph) {
    test::use_fake_windir();
    TempDir dir;
    const FontDefinitions defs = theme_font_definitions(windows_fonts_folder());

    ThemeFonts first(dir.cache());
    ASSERT_TRUE(first.rebuild(defs, 1.0f));
    EXPECT_FALSE(first.stats().from_cache);
    ASSERT_TRUE(fs::exists(dir.cache()));

    ThemeFonts second(dir.cache());
    ASSERT_TRUE(second.rebuild(defs, 1.0f));
    EXPECT_TRUE(second.stats().from_cache);
    expect_same_atlas(first, second);

    // Every Hangul syllable in every baked font, and the families pick the same sizes.
    for (int i = 0; i < second.atlas.Fonts.Size; ++i) {
        const ImFont* f = second.atlas.Fonts[i];
        int missing = 0;
        for (ImWchar c = 0xAC00; c <= 0xD7A3; ++c) {
            if (f->FindGlyphNoFallback(c) == nullptr) ++missing;
        }
        EXPECT_EQ(missing, 0) << "font " << i;
    }
    for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace, FontFamily::Bold}) {
        for (float px : {12.0f, 14.0f, 16.0f}) {
            const ImVector<ImFont*>& a = first.atlas.Fonts;
            const ImVector<ImFont*>& b = second.atlas.Fonts;
            EXPECT_EQ(a.index_from_ptr(a.find(first.pick(family, px))),
                      b.index_from_ptr(b.find(second.pick(family, px))));
        }
    }
    const char* text = "매크로 실행 — 저장 안 함 ✔";
    EXPECT_EQ(first.pick(FontFamily::Proportional, 14)->CalcTextSizeA(14, FLT_MAX, 0, text).x,
              second.pick(FontFamily::Proportional, 14)->CalcTextSizeA(14, FLT_MAX, 0, text).x);
}

// The toolkit's own font, with or without a symbol face behind it: quick to bake.
FontDefinitions small_definitions(bool with_symbols) {
    FontDefinitions defs = FontDefinitions::toolkit_defaults();
    if (with_symbols) {
        auto bytes = read_font_file(test::fake_windir() / "Fonts" / "seguisym.ttf");
        EXPECT_TRUE(bytes);
        defs.fonts["segoe-ui-symbol"] =
            FontData{std::make_shared<const std::vector<unsigned char>>(*bytes), 0};
        for (auto& [family, list] : defs.families) list.push_back("segoe-ui-symbol");
    }
    return defs;
}

TEST(FontCache, OtherFontsAnotherScaleOrADamagedFileBakeAgainAndMendTheFile) {
    test::use_fake_windir();
    struct Case {
        const char* name;
        bool symbols_next;
        float scale_next;
        std::function<std::string(std::string)> damage;
    };
    const auto keep = [](std::string s) { return s; };
    const std::vector<Case> cases = {
        {"another font set", true, 1.0f, keep},
        {"another scale", false, 1.5f, keep},
        {"an empty file", false, 1.0f, [](std::string) { return std::string(); }},
        {"cut short", false, 1.0f, [](std::string s) { return s.substr(0, s.size() / 2); }},
        {"cut in the header", false, 1.0f, [](std::string s) { return s.substr(0, 20); }},
        {"the texture does not match its check", false, 1.0f,
         [](std::string s) {
             // The texture ends the file; its check is stored before it.
             s[s.size() - 2] = static_cast<char>(s[s.size() - 2] ^ 0x5A);
             return s;
         }},
        {"a glyph's texture corner out of range", false, 1.0f,
         [](std::string s) {
             // The first glyph's U0, after the header (8 + 4 + 8 + 4 + 4 + 8 + 64 * 16 + 4)
             // and the first font's metrics and count (16).
             const std::size_t at = 8 + 4 + 8 + 4 + 4 + 8 + 64 * 16 + 4 + 16 + 4 + 16;
             const float bad = 7.0f;
             s.replace(at, sizeof(bad), reinterpret_cast<const char*>(&bad), sizeof(bad));
             return s;
         }},
        {"bytes after the end", false, 1.0f, [](std::string s) { return s + "x"; }},
        {"not a cache at all", false, 1.0f, [](std::string s) { return std::string(s.size(), '\x7f'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        {
            ThemeFonts fonts(dir.cache());
            fonts.rebuild(small_definitions(false), 1.0f);
        }
        write_all(dir.cache(), c.damage(read_all(dir.cache())));

        const FontDefinitions defs = small_definitions(c.symbols_next);
        ThemeFonts next(dir.cache());
        ASSERT_TRUE(next.rebuild(defs, c.scale_next));
        EXPECT_FALSE(next.stats().from_cache);
        ThemeFonts fresh;
        fresh.rebuild(defs, c.scale_next);
        expect_same_atlas(fresh, next);

        // The bake replaced the file; the start after reads it back.
        ThemeFonts after(dir.cache());
        after.rebuild(defs, c.scale_next);
        EXPECT_TRUE(after.stats().from_cache);
        expect_same_atlas(fresh, after);
    }
}

TEST(FontCache, AReadBackAtlasCanStillBeBuiltAgain) {
    // A renderer that dropped the pixels asks the atlas for them again; the fonts' inputs
    // are there, so it bakes rather than failing.
    test::use_fake_windir();
    TempDir dir;
    const FontDefinitions defs = small_definitions(true);
    {
        ThemeFonts fonts(dir.cache());
        fonts.rebuild(defs, 1.0f);
    }
    ThemeFonts cached(dir.cache());
    cached.rebuild(defs, 1.0f);
    ASSERT_TRUE(cached.stats().from_cache);
    const std::vector<unsigned char> before = texture(cached);
    ASSERT_FALSE(before.empty());
    cached.release_texture();
    EXPECT_TRUE(texture(cached).empty());
    EXPECT_TRUE(toolkit_texture(cached.atlas) == before);
    EXPECT_NE(cached.pick(FontFamily::Proportional, 14)->FindGlyphNoFallback(U'\u2192'), nullptr);
}

TEST(FontCache, ACacheReadAheadGivesTheSameAtlasAndOneForAnotherScaleIsBakedOver) {
    // The window reads the file while the program's start finds the scale: read for the
    // scale that comes, it is the bake's atlas; read for another, the atlas is baked.
    test::use_fake_windir();
    TempDir dir;
    const FontDefinitions defs = small_definitions(true);
    {
        ThemeFonts fonts(dir.cache());
        fonts.rebuild(defs, 1.0f);
    }
    struct Case {
        const char* name;
        float scale;
        bool from_cache;
    };
    const Case cases[] = {
        {"the scale it was made for", 1.0f, true},
        {"another scale", 1.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThemeFonts ahead(dir.cache());
        ahead.read_cache_ahead();
        ASSERT_TRUE(ahead.rebuild(defs, c.scale));
        EXPECT_EQ(ahead.stats().from_cache, c.from_cache);
        ThemeFonts fresh;
        fresh.rebuild(defs, c.scale);
        expect_same_atlas(fresh, ahead);
    }
}

}  // namespace
}  // namespace tav::ui
