// The theme: scale, text styles, spacing and margins per font size, the font families
// built from whichever system fonts exist, the font of a design size, baked glyphs for
// the texts the windows show, and the system-font loader.
#include "ui/theme/theme.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "fonts/system_font.h"
#include "ui/theme/fonts.h"
#include "ui/theme/widgets.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using test::HeadlessUi;

struct SizeCase {
    int font_size;
    float s;
    float body, small, mono, heading;
    float window_margin, menu_margin;
};

TEST(Theme, SizesFollowTheClampedFontSize) {
    const SizeCase cases[] = {
        {10, 1.0f, 14, 13, 12.5f, 16, 16, 4},           {8, 0.8f, 11.2f, 10.4f, 10.0f, 12.8f, 13, 3},
        {24, 2.4f, 33.6f, 31.2f, 30.0f, 38.4f, 38, 10}, {3, 0.8f, 11.2f, 10.4f, 10.0f, 12.8f, 13, 3},
        {99, 2.4f, 33.6f, 31.2f, 30.0f, 38.4f, 38, 10},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.font_size);
        const float s = theme_scale(c.font_size);
        EXPECT_FLOAT_EQ(s, c.s);
        const Style st = theme_style(s);
        EXPECT_FLOAT_EQ(st.text_style(TextStyle::Body).size, c.body);
        EXPECT_FLOAT_EQ(st.text_style(TextStyle::Button).size, c.body);
        EXPECT_FLOAT_EQ(st.text_style(TextStyle::Small).size, c.small);
        EXPECT_FLOAT_EQ(st.text_style(TextStyle::Monospace).size, c.mono);
        EXPECT_FLOAT_EQ(st.text_style(TextStyle::Heading).size, c.heading);
        EXPECT_EQ(st.text_style(TextStyle::Monospace).family, FontFamily::Monospace);
        EXPECT_EQ(st.text_style(TextStyle::Heading).family, FontFamily::Bold);
        EXPECT_FLOAT_EQ(st.spacing.item_x, 8 * c.s);
        EXPECT_FLOAT_EQ(st.spacing.item_y, 4 * c.s);
        EXPECT_FLOAT_EQ(st.spacing.button_padding_x, 8 * c.s);
        EXPECT_FLOAT_EQ(st.spacing.button_padding_y, 4 * c.s);
        EXPECT_FLOAT_EQ(st.spacing.interact_height, 32 * c.s);
        EXPECT_FLOAT_EQ(st.spacing.window_margin, c.window_margin);
        EXPECT_FLOAT_EQ(st.spacing.menu_margin, c.menu_margin);
    }
}

TEST(Theme, WidgetVisualsPerState) {
    const Visuals v = theme_style(1).visuals;
    struct Row {
        const WidgetVisuals& w;
        std::uint32_t fill, outline, text;
    };
    const Row rows[] = {
        {v.noninteractive, 0x121214, 0x26262A, 0xE4E4E7}, {v.inactive, 0x161618, 0x26262A, 0xA1A1AA},
        {v.hovered, 0x1E1E21, 0x3A3A40, 0xE4E4E7},        {v.active, 0x16312F, 0x2DD4BF, 0xE4E4E7},
        {v.open, 0x161618, 0x2DD4BF, 0xE4E4E7},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.w.fill, Color::hex(r.fill));
        EXPECT_EQ(r.w.outline, Color::hex(r.outline));
        EXPECT_EQ(r.w.text, Color::hex(r.text));
        EXPECT_FLOAT_EQ(r.w.outline_width, 1);
        EXPECT_FLOAT_EQ(r.w.rounding, 7);
        EXPECT_FLOAT_EQ(r.w.expansion, 0);
    }
    EXPECT_EQ(v.selection_fill, Color::hex(0x16312F));
    EXPECT_EQ(v.selection_outline, Color::hex(0x2DD4BF));
    EXPECT_FLOAT_EQ(v.selection_outline_width, 1.5f);
    EXPECT_EQ(v.window_fill, Color::hex(0x121214));
    EXPECT_EQ(v.panel_fill, Color::hex(0x0B0B0D));
    EXPECT_EQ(v.extreme_background, Color::hex(0x0B0B0D));
    EXPECT_FALSE(v.override_text.has_value());
}

// A reader that serves only the named files, and counts what it was asked for.
struct FakeFonts {
    std::set<std::string> present;
    std::vector<std::string> asked;
    FontFileReader reader() {
        return [this](const std::filesystem::path& p) -> std::optional<std::vector<unsigned char>> {
            const std::string name = path_to_utf8(p.filename());
            asked.push_back(name);
            if (!present.contains(name)) return std::nullopt;
            return std::vector<unsigned char>(name.begin(), name.end());
        };
    }
};

using Names = std::vector<std::string>;

TEST(Theme, FontFamiliesFromWhateverFilesExist) {
    struct Case {
        const char* what;
        std::set<std::string> files;
        Names proportional, monospace, bold;
    };
    const Case cases[] = {
        {"all four",
         {"malgun.ttf", "malgunbd.ttf", "consola.ttf", "seguisym.ttf"},
         {"malgun", "proggy-clean", "segoe-ui-symbol"},
         {"consolas", "proggy-clean", "malgun", "segoe-ui-symbol"},
         {"malgun-bold", "malgun", "proggy-clean", "segoe-ui-symbol"}},
        {"none", {}, {"proggy-clean"}, {"proggy-clean"}, {"proggy-clean"}},
        {"only malgun",
         {"malgun.ttf"},
         {"malgun", "proggy-clean"},
         {"proggy-clean", "malgun"},
         {"malgun", "proggy-clean"}},
        {"no bold",
         {"malgun.ttf", "consola.ttf", "seguisym.ttf"},
         {"malgun", "proggy-clean", "segoe-ui-symbol"},
         {"consolas", "proggy-clean", "malgun", "segoe-ui-symbol"},
         {"malgun", "proggy-clean", "segoe-ui-symbol"}},
        {"only the symbol font",
         {"seguisym.ttf"},
         {"proggy-clean", "segoe-ui-symbol"},
         {"proggy-clean", "segoe-ui-symbol"},
         {"proggy-clean", "segoe-ui-symbol"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeFonts fake{c.files, {}};
        const FontDefinitions d = theme_font_definitions("/fonts", fake.reader());
        EXPECT_EQ(d.families.at(FontFamily::Proportional), c.proportional);
        EXPECT_EQ(d.families.at(FontFamily::Monospace), c.monospace);
        EXPECT_EQ(d.families.at(FontFamily::Bold), c.bold);
        EXPECT_EQ(fake.asked, (Names{"malgunbd.ttf", "malgun.ttf", "consola.ttf", "seguisym.ttf"}));
        for (const auto& [family, names] : d.families) {
            for (const auto& n : names) EXPECT_TRUE(d.fonts.contains(n)) << n;
        }
    }
}

TEST(Theme, FontsFolderFollowsWindir) {
    test::set_env("WINDIR", "D:/윈도우");
    EXPECT_EQ(path_to_utf8(windows_fonts_folder()), path_to_utf8(path_from_utf8("D:/윈도우") / "Fonts"));
    test::use_fake_windir();
}

TEST(Theme, FontOfADesignSize) {
    for (float s : {1.0f, 2.4f}) {
        const Style st = theme_style(s);
        struct Case {
            float size;
            FontFamily family;
        };
        for (const Case c : {Case{12.5f, FontFamily::Monospace}, Case{16, FontFamily::Bold},
                             Case{12.4f, FontFamily::Proportional}, Case{13, FontFamily::Proportional},
                             Case{16.5f, FontFamily::Proportional}, Case{14, FontFamily::Proportional}}) {
            const FontId f = theme_font(st, c.size);
            EXPECT_EQ(f.family, c.family) << c.size;
            EXPECT_FLOAT_EQ(f.size, c.size * s) << c.size;
        }
    }
}

TEST(Theme, LargeScalesBakeOneSizePerFamily) {
    EXPECT_EQ(plan_font_bakes(1.0f).size(), 6u);
    const auto big = plan_font_bakes(2.4f);
    ASSERT_EQ(big.size(), 3u);
    EXPECT_EQ(big[0], (BakeRequest{FontFamily::Proportional, 33.5f}));
    EXPECT_EQ(big[1], (BakeRequest{FontFamily::Monospace, 30.0f}));
    EXPECT_EQ(big[2], (BakeRequest{FontFamily::Bold, 38.5f}));
}

TEST(Theme, InstallAppliesSizesToTheToolkit) {
    struct Case {
        int font_size;
        float body, item_x, item_y, margin;
    };
    for (const Case c :
         {Case{10, 14, 8, 4, 16}, Case{8, 11.2f, 6.4f, 3.2f, 13}, Case{24, 33.6f, 19.2f, 9.6f, 38}}) {
        SCOPED_TRACE(c.font_size);
        HeadlessUi ui(c.font_size);
        const ImGuiStyle& st = ImGui::GetStyle();
        EXPECT_FLOAT_EQ(st.ItemSpacing.x, c.item_x);
        EXPECT_FLOAT_EQ(st.ItemSpacing.y, c.item_y);
        EXPECT_FLOAT_EQ(st.FramePadding.x, c.item_x);
        EXPECT_FLOAT_EQ(st.WindowPadding.x, c.margin);
        EXPECT_FLOAT_EQ(st.FrameRounding, 7);
        EXPECT_TRUE(ui.context.state().preferences.dark_theme);
        EXPECT_FALSE(ui.context.state().preferences.embed_viewports);
        // The default font draws Body text at its size.
        ImFont* body = ImGui::GetIO().FontDefault;
        ASSERT_NE(body, nullptr);
        EXPECT_NEAR(body->FontSize, c.body, 0.5f);
        float text_h = 0;
        ui.draw = [&] { text_h = ImGui::GetFontSize(); };
        ui.frame();
        EXPECT_NEAR(text_h, c.body, 0.5f);
        const AtlasStats& a = ui.context.state().fonts->stats();
        EXPECT_GT(a.glyphs, 11172);
        EXPECT_LE(a.width, 8192);
        EXPECT_LE(a.height, 8192);
        std::printf("[ atlas ] font_size %d: %d x %d, %d glyphs, %.1f MB, %.0f ms\n", c.font_size, a.width,
                    a.height, a.glyphs, static_cast<double>(a.texture_bytes) / 1e6, a.build_ms);
    }
}

TEST(Theme, ReinstallingWithTheSameFontsKeepsTheAtlas) {
    HeadlessUi ui(10);
    const auto generation = ui.context.state().fonts->generation();
    install_theme(ui.context, 10);
    EXPECT_EQ(ui.context.state().fonts->generation(), generation);
}

// The atlas reads each face from the one copy the definitions hold: the toolkit's own
// copy per size was megabytes a bake, and the bytes must outlive rebuilds and the atlas
// without being freed twice (the sanitizers watch that).
TEST(Theme, TheAtlasUsesTheFontBytesWithoutCopyingThem) {
    test::use_fake_windir();
    ThemeFonts fonts;  // not the atlas the other tests share: it is rebuilt below
    fonts.rebuild(theme_font_definitions(windows_fonts_folder()), 0.5f);
    std::set<const void*> held;
    for (const auto& [name, data] : fonts.definitions().fonts) {
        if (data.bytes) held.insert(data.bytes->data());
    }
    ASSERT_FALSE(held.empty()) << "the test fonts folder has no font files";
    const auto check = [&] {
        int from_files = 0;
        for (const ImFontConfig& cfg : fonts.atlas.ConfigData) {
            if (!held.contains(cfg.FontData)) continue;
            ++from_files;
            EXPECT_FALSE(cfg.FontDataOwnedByAtlas);
        }
        EXPECT_GT(from_files, static_cast<int>(held.size()));  // several sizes share one copy
    };
    check();
    EXPECT_TRUE(fonts.rebuild(fonts.definitions(), 0.6f));
    check();
}

// Every text the shell and theme show must have its glyphs in the family it is drawn in.
TEST(Theme, BakedFontsHoldTheGlyphsTheWindowsShow) {
    HeadlessUi ui(10);
    struct Case {
        FontFamily family;
        const char* text;
    };
    const Case cases[] = {
        {FontFamily::Proportional, "\u2212\u25A1\u2750\u00D7\u2026"},
        {FontFamily::Proportional, "트레이로 보내기 (단축키는 계속 동작) 최소화 최대화 또는 복원 닫기"},
        {FontFamily::Proportional,
         "매크로가 없습니다. 검색 결과가 없습니다. 왼쪽에서 매크로를 만들거나 선택하세요."},
        {FontFamily::Proportional, "“저장 안 함” — 완료: 중지됨 ‘…’ → ↑ ↓ ≤ ≥ ▶ ■ ● ⚠ ✔ ✗ ＋ ·"},
        {FontFamily::Monospace, "tavrune v14.1.2 Ctrl+Alt+1 실행 로그 …"},
        {FontFamily::Bold, "굵은 제목 실행 확인 저장"},
    };
    const auto& fonts = *ui.context.state().fonts;
    for (const Case& c : cases) {
        for (float px : {12.0f, 12.5f, 13.0f, 14.0f, 16.0f}) {
            ImFont* f = fonts.pick(c.family, px);
            ASSERT_NE(f, nullptr);
            for (char32_t cp : utf8_to_utf32(c.text)) {
                EXPECT_NE(f->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
                    << "U+" << std::hex << static_cast<unsigned>(cp) << " in family "
                    << static_cast<int>(c.family);
            }
        }
    }
}

TEST(Theme, SystemFontLoader) {
    test::use_fake_windir();
    auto font = load_system_font("malgun.ttf");
    ASSERT_NE(font, nullptr);
    EXPECT_NE(stbtt_FindGlyphIndex(&font->info, 0xD55C), 0);  // 한
    EXPECT_EQ(load_system_font("없는글꼴.ttf"), nullptr);

    const auto garbage = test::fake_windir() / "Fonts" / "garbage.ttf";
    {
        std::ofstream out(garbage, std::ios::binary);
        out << "\x00\x01\x00\x00\x00\x10 not really a font";
    }
    EXPECT_EQ(load_system_font("garbage.ttf"), nullptr);
    std::filesystem::remove(garbage);
}

TEST(Theme, OverlayFontsAreLoadedOnceEvenWhenMissing) {
    // Nothing in this folder: the bold font fails and stays failed once the file appears.
    const auto empty = test::fake_windir() / "empty";
    std::filesystem::create_directories(empty / "Fonts");
    test::set_env("WINDIR", path_to_utf8(empty));
    EXPECT_EQ(overlay_bold_font(), nullptr);
    std::filesystem::copy_file(test::fake_windir() / "Fonts" / "malgunbd.ttf",
                               empty / "Fonts" / "malgunbd.ttf");
    EXPECT_EQ(overlay_bold_font(), nullptr);
    test::use_fake_windir();
    const auto regular = overlay_regular_font();
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(overlay_regular_font(), regular);
}

TEST(Theme, FrameMarginsAreWholeScaledPoints) {
    EXPECT_FLOAT_EQ(theme_frame(theme_style(1), palette::window_fill, 16, 12).margin_x, 16);
    EXPECT_FLOAT_EQ(theme_frame(theme_style(1), palette::window_fill, 16, 12).margin_y, 12);
    const Frame big = theme_frame(theme_style(2.4f), palette::window_fill, 16, 12);
    EXPECT_FLOAT_EQ(big.margin_x, 38);
    EXPECT_FLOAT_EQ(big.margin_y, 29);
    EXPECT_FLOAT_EQ(theme_frame(theme_style(1), palette::window_fill, 400, -400).margin_x, 127);
    EXPECT_FLOAT_EQ(theme_frame(theme_style(1), palette::window_fill, 400, -400).margin_y, -128);
}

TEST(Theme, PrimaryOutlineIsTheFillDarkened) {
    EXPECT_EQ(primary_outline_color(palette::accent), (Color{37, 174, 157, 209}));
    EXPECT_EQ(primary_outline_color(palette::danger), (Color{197, 87, 87, 209}));
    EXPECT_EQ(primary_outline_color(Color{255, 255, 255, 255}), (Color{209, 209, 209, 209}));
}

}  // namespace
}  // namespace tav::ui
