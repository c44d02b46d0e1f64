// The overlay's pictures rendered with the Korean test font: panel sizes, line
// limits, cuts, colours, badge discs, dimming, the selection picture, and where
// each panel lands on a given work area.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "core/path.h"
#include "overlay/overlay_image.h"
#include "ui/theme/fonts.h"

namespace tav::overlay {
namespace {

const char* const kKorean = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
const char* const kKoreanBold = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";
const char* const kLatinOnly = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::shared_ptr<const ui::SystemFont> font_file(const char* path) {
    auto bytes = ui::read_font_file(path);
    if (!bytes) return nullptr;
    return ui::parse_system_font(std::move(*bytes), 0);
}

// Loaded once, on first use, and shared by the tests. A missing file leaves a null face in the
// list rather than an empty list, which is why SetUp tests faces[0] and skips instead of failing.
const OverlayFonts& test_fonts() {
    static const OverlayFonts fonts{{{font_file(kKorean)}}, {{font_file(kKoreanBold)}}};
    return fonts;
}

class OverlayImage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test_fonts().regular.faces[0] || !test_fonts().bold.faces[0]) GTEST_SKIP() << "fonts-nanum missing";
    }
};

struct Px {
    std::uint8_t r, g, b, a;
    friend bool operator==(Px, Px) = default;
};

// Pixels are stored row by row, four bytes each, in the order r, g, b, a. In an image 28 wide,
// (14, 17) starts at byte (17 * 28 + 14) * 4 = 1960. There is no bounds check, so callers must
// stay inside the image.
Px at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

Px opaque(Rgb c) {
    return {c.r, c.g, c.b, 255};
}

// Looks in rows top up to but not including bottom, and stops early at the end of the image. The
// match is exact in all four channels, so a pixel that a glyph only partly covers does not count.
bool band_has(const RgbaImage& image, std::uint32_t top, std::uint32_t bottom, Px colour) {
    for (std::uint32_t y = top; y < bottom && y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            if (at(image, x, y) == colour) return true;
        }
    }
    return false;
}

TEST_F(OverlayImage, AnEmptyTextIsABareFramedPanel) {
    const RgbaImage image = render_overlay_image(test_fonts(), "", 1920, 1040, false, false);
    // Two side margins of 14 and no text give 28. The height still counts one line for the empty
    // text: 8 + 19 + 8 = 35.
    ASSERT_EQ(image.width, 28u);
    ASSERT_EQ(image.height, 35u);
    EXPECT_EQ(at(image, 0, 0).a, 0) << "corner outside the rounded shape";
    EXPECT_EQ(at(image, 27, 34).a, 0);
    EXPECT_EQ(at(image, 14, 0), opaque(kPanelBorder));
    EXPECT_EQ(at(image, 0, 17), opaque(kPanelBorder));
    EXPECT_EQ(at(image, 14, 17), opaque(kPanelFill));
    // Each pixel must be wholly transparent, fill or border, so this also rules out half-covered
    // pixels at the rounded corners.
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        const Px p{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]};
        ASSERT_TRUE(p.a == 0 || p == opaque(kPanelFill) || p == opaque(kPanelBorder)) << "no glyph pixels";
    }
}

TEST_F(OverlayImage, PanelsFitTheirLimits) {
    std::string many;
    for (int i = 0; i < 200; ++i) many += "줄 " + std::to_string(i) + "\n";
    // Drops the last line feed, which would otherwise count as a further, empty line, as the
    // "trailing line feed" case shows.
    many.pop_back();
    const std::string wide(400, 'W');
    struct Case {
        const char* what;
        std::string text;
        int max_w, max_h;
        std::size_t lines;
        bool cut;  // the first line ends in "…"
    };
    // The line count follows from the height: 53 lines need 16 + 53 * 19 = 1023 pixels, and a 54th
    // would make 1042, over the 1040 allowed. Lines past the limit are dropped without a mark; "…"
    // stands only for a line that is too wide.
    const Case cases[] = {
        {"200 lines on 1040", many, 1920, 1040, 53, false},
        {"trailing line feed", "가\n", 1920, 1040, 2, false},
        {"carriage return is a character", "가\r나", 1920, 1040, 1, false},
        {"too wide for the work area", wide, 300, 1040, 1, true},
        {"a low work area keeps one line", "가\n나\n다", 1920, 20, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto lines = panel_lines(test_fonts(), c.text, c.max_w, c.max_h, false);
        ASSERT_EQ(lines.size(), c.lines);
        EXPECT_EQ(lines[0].ends_with("…"), c.cut);
        const RgbaImage image = render_overlay_image(test_fonts(), c.text, c.max_w, c.max_h, false, false);
        EXPECT_LE(image.width, static_cast<std::uint32_t>(c.max_w));
        EXPECT_LE(image.height, static_cast<std::uint32_t>(c.max_h));
        // The vertical margin shrinks on very low work areas, so that two margins leave at least
        // one row. With a height of 20 it is still min(9, 8) = 8, and one line would need 35 rows,
        // so the image is held to 20.
        const int v = std::min((c.max_h - 1) / 2, kMarginY);
        EXPECT_EQ(image.height, std::min<std::uint32_t>(c.max_h, 2 * v + 19 * c.lines));
        for (const auto& line : lines) {
            // 28 is the two side margins of 14, so a limit of 300 leaves 272 pixels for the text.
            EXPECT_LE(measure_text_width(test_fonts().regular, kGlyphPixels, line), c.max_w - 28.0) << line;
        }
    }
    // Cut as late as possible: one more character with "…" would not fit.
    const auto cut = panel_lines(test_fonts(), wide, 300, 1040, false)[0];
    // The size of "…" is taken in bytes because substr counts bytes, and the character takes three
    // in UTF-8. What remains is the run of W that was kept, and one more is put before the
    // ellipsis.
    const std::string longer = cut.substr(0, cut.size() - std::string("…").size()) + "W…";
    EXPECT_GT(measure_text_width(test_fonts().regular, kGlyphPixels, longer), 300 - 28.0);
}

TEST_F(OverlayImage, AWorkAreaNarrowerThanTheEllipsisGivesEmptyLines) {
    // At width 20 the side margins shrink to 9 each, leaving 2 pixels, too few even for "…". Both
    // lines stay in the result as empty strings, so the line count and with it the panel height
    // are kept.
    const auto lines = panel_lines(test_fonts(), "가나다\n라", 20, 200, false);
    EXPECT_EQ(lines, (std::vector<std::string>{"", ""}));
    const RgbaImage image = render_overlay_image(test_fonts(), "가나다\n라", 20, 200, false, false);
    EXPECT_EQ(image.width, 18u) << "two margins of 9";
}

TEST_F(OverlayImage, TheFirstLineOfAnAccentedPanelIsTeal) {
    // The two flags are bold and accent, in that order. Bold strokes are thick enough to cover
    // whole pixels, which the exact colour match in band_has needs.
    const RgbaImage image = render_overlay_image(test_fonts(), "실행 중 · 매크로\n2. 키 누르기", 1920, 1040, true, true);
    // Line 0 covers rows 8..27, line 1 rows 27..46 (pitch 19).
    EXPECT_TRUE(band_has(image, 8, 27, opaque(kAccent)));
    EXPECT_FALSE(band_has(image, 8, 27, opaque(kTextColour)));
    EXPECT_TRUE(band_has(image, 27, 46, opaque(kTextColour)));
    EXPECT_FALSE(band_has(image, 27, 46, opaque(kAccent)));

    const RgbaImage plain = render_overlay_image(test_fonts(), "저장했습니다", 1920, 1040, false, false);
    // Regular strokes at 15 pixels rarely cover a pixel whole: look for light ink.
    bool ink = false;
    for (std::uint32_t y = 8; y < 27; ++y) {
        for (std::uint32_t x = 0; x < plain.width; ++x) {
            const Px p = at(plain, x, y);
            // Accepts a blend of text and panel colours: light, red equal to green, and blue no
            // lower than red. The dark fill fails the brightness test, and a teal glyph fails the
            // red and green one.
            ink = ink || (p.r > 0x80 && p.r == p.g && p.b >= p.r);
        }
    }
    EXPECT_TRUE(ink) << "grey-white text on the panel";
    EXPECT_FALSE(band_has(plain, 0, plain.height, opaque(kAccent)));
}

TEST_F(OverlayImage, BoldFallsBackToRegularAndNoFontGivesOnePixel) {
    // The bold family has no faces at all here, so asking for bold must give the very same bytes
    // as asking for regular.
    const OverlayFonts regular_only{test_fonts().regular, {}};
    const RgbaImage bold = render_overlay_image(regular_only, "가나", 800, 600, true, false);
    const RgbaImage regular = render_overlay_image(regular_only, "가나", 800, 600, false, false);
    EXPECT_EQ(bold.pixels, regular.pixels);

    // With no faces in either family the result is still a valid image, one opaque pixel in the
    // fill colour, so callers never get a zero size.
    const RgbaImage none = render_overlay_image(OverlayFonts{}, "가나", 800, 600, false, false);
    ASSERT_EQ(none.width, 1u);
    ASSERT_EQ(none.height, 1u);
    EXPECT_EQ(at(none, 0, 0), opaque(kPanelFill));
}

TEST_F(OverlayImage, CharactersMissingFromTheFirstFaceComeFromTheNext) {
    const auto latin = font_file(kLatinOnly);
    if (!latin) GTEST_SKIP() << "fonts-dejavu missing";
    const FontFamilyFaces latin_only{{latin}};
    const FontFamilyFaces latin_then_korean{{latin, test_fonts().regular.faces[0]}};
    // The Latin face alone draws its missing-glyph box for every syllable, with
    // one advance each; the family takes the Korean face's glyphs.
    EXPECT_EQ(measure_text_width(latin_then_korean, 15, "가나다"),
              measure_text_width(test_fonts().regular, 15, "가나다"));
    EXPECT_NE(measure_text_width(latin_only, 15, "가나다"), measure_text_width(latin_then_korean, 15, "가나다"));
    // Text that the first face covers must measure the same with or without a second face behind
    // it. "AV" is a pair that fonts commonly kern, so a change in how the two letters are spaced
    // would show here.
    EXPECT_EQ(measure_text_width(latin_then_korean, 15, "AV"), measure_text_width(latin_only, 15, "AV"));
    EXPECT_EQ(measure_text_width(latin_then_korean, 15, ""), 0);
}

TEST_F(OverlayImage, TheThemesFontFilesFeedTheOverlay) {
    // A Windows font folder with only the regular Korean face: bold panels use
    // it too, as the window's bold family does.
    const auto folder = std::filesystem::temp_directory_path() / path_from_utf8("겹화면_글꼴");
    // A run that stopped early can leave the folder behind, and copy_file fails when its target
    // exists.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(kKorean, folder / "malgun.ttf");
    const OverlayFonts fonts = load_overlay_fonts(folder);
    ASSERT_EQ(fonts.regular.faces.size(), 1u);
    // No bold file was copied, so this one face can only be the regular one standing in.
    ASSERT_EQ(fonts.bold.faces.size(), 1u);
    EXPECT_GT(render_overlay_image(fonts, "작업을 저장했습니다", 1920, 1040, true, false).width, 100u);

    // Only the file goes and the folder stays, so this is the case of an existing folder without
    // fonts. Both families must come back empty, with no null face in them.
    std::filesystem::remove(folder / "malgun.ttf");
    const OverlayFonts none = load_overlay_fonts(folder);
    EXPECT_TRUE(none.regular.empty());
    EXPECT_TRUE(none.bold.empty());
    std::filesystem::remove_all(folder);
}

TEST(OverlayBadges, DiscsAreSampledSixteenTimesAPixel) {
    // Coverage becomes alpha and the colour stays unscaled. 12 of 16 samples give 255 * 12 / 16 =
    // 191.25, cut to 191, and 13 of 16 give 207.19, cut to 207. The corner samples are the ones
    // outside the circle.
    const RgbaImage one = badge_disc(1, {1, 2, 3});
    EXPECT_EQ(at(one, 0, 0), (Px{1, 2, 3, 191})) << "12 of 16 samples";
    const RgbaImage two = badge_disc(2, {1, 2, 3});
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) EXPECT_EQ(at(two, x, y).a, 207) << "13 of 16 samples";
    }
    const RgbaImage disc = badge_disc(13, {0xff, 0x1f, 0x1f});
    ASSERT_EQ(disc.width, 13u);
    EXPECT_EQ(at(disc, 6, 6), (Px{0xff, 0x1f, 0x1f, 255}));
    EXPECT_EQ(at(disc, 0, 0).a, 0);
    EXPECT_EQ(at(disc, 12, 12).a, 0);
    // The top middle and left middle pixels mirror each other across the diagonal, so unequal
    // alpha would mean an uneven disc.
    EXPECT_EQ(at(disc, 6, 0).a, at(disc, 0, 6).a) << "round";
}

TEST(OverlayBadges, ColoursByKeyAndState) {
    struct Case {
        const char* key;
        const char* value;
        std::optional<Rgb> colour;
    };
    // The prefix "auto_" selects greens, and what follows it must be exactly idle, on or fire. An
    // empty rest, a doubled prefix, other letter case or an unknown key gives no colour. For
    // "rec", on and fire share one red, while "turbo" has a blue for each.
    const Case cases[] = {
        {"rec", "idle", Rgb{0xf0, 0xaa, 0xaa}},    {"rec", "on", Rgb{0xff, 0x1f, 0x1f}},
        {"rec", "fire", Rgb{0xff, 0x1f, 0x1f}},    {"turbo", "idle", Rgb{0xa8, 0xc8, 0xee}},
        {"turbo", "on", Rgb{0x1c, 0x6f, 0xd6}},    {"turbo", "fire", Rgb{0x2f, 0x8b, 0xff}},
        {"rec", "auto_on", Rgb{0x16, 0xa3, 0x4a}}, {"turbo", "auto_idle", Rgb{0xa8, 0xe6, 0xc0}},
        {"turbo", "auto_fire", Rgb{0x22, 0xc5, 0x5e}}, {"turbo", "auto_", std::nullopt},
        {"turbo", "FIRE", std::nullopt},           {"turbo", "", std::nullopt},
        {"other", "on", std::nullopt},             {"rec", "auto_auto_on", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(badge_colour(c.key, c.value), c.colour) << c.key << " " << c.value;
}

TEST(OverlayPictures, DimmingKeepsAlphaAndTruncates) {
    RgbaImage image{2, 1, {255, 100, 1, 255, 0, 3, 50, 255}};
    // The values fit a factor of 0.48 with the fraction dropped: 255 gives 122.4 and becomes 122,
    // 3 gives 1.44 and becomes 1. The fourth byte of each pixel stays 255.
    EXPECT_EQ(dim_image(image).pixels, (std::vector<std::uint8_t>{122, 48, 0, 255, 0, 1, 24, 255}));
}

TEST(OverlayPictures, SourceOverBlendsStraightAlphaAndClips) {
    RgbaImage base{2, 2, std::vector<std::uint8_t>(16, 0)};
    base.pixels[0] = 200;
    base.pixels[3] = 255;  // (0,0): opaque red-ish
    const RgbaImage top{1, 1, {0, 0, 255, 128}};
    blend_over(base, top, 0, 0);
    // The top has alpha 128, so the base keeps 127 / 255 of its red: 200 * 127 / 255 = 99.6,
    // stored as 99. Blue is 255 * 128 / 255 = 128, and over an opaque base the result stays
    // opaque.
    EXPECT_EQ(at(base, 0, 0), (Px{99, 0, 128, 255}));
    blend_over(base, top, 1, 1);  // onto a transparent pixel: the colour itself
    EXPECT_EQ(at(base, 1, 1), (Px{0, 0, 255, 128}));
    blend_over(base, top, 5, -3);  // outside: nothing
    // Placed at (-1, -1), a 3 by 3 image covers the whole base with its lower right 2 by 2 part.
    // Negative offsets must skip source pixels, not shift them.
    blend_over(base, RgbaImage{3, 3, std::vector<std::uint8_t>(36, 255)}, -1, -1);
    EXPECT_EQ(at(base, 1, 1), (Px{255, 255, 255, 255}));
}

class SelectionPictureTest : public OverlayImage {
  protected:
    // Sized to the desktop rectangle used below: 30 - (-10) = 40 wide and 25 - (-5) = 30 high. All
    // bytes are 200, alpha included.
    RgbaImage shot{40, 30, std::vector<std::uint8_t>(40 * 30 * 4, 200)};
    // Declared after shot because members are initialised in declaration order and this one reads
    // it.
    RgbaImage dimmed = dim_image(shot);

    // The picture holds the addresses of shot and dimmed, not copies. It is valid only while the
    // fixture lives, and it sees later changes to both images.
    SelectionPicture picture(ScreenPos anchor, ScreenPos current) {
        SelectionPicture p;
        p.screenshot = &shot;
        p.dimmed = &dimmed;
        p.desktop = {-10, -5, 30, 25};
        p.dragging = true;
        p.anchor = anchor;
        p.current = current;
        p.label_work = {-10, -5, 30, 25};
        return p;
    }
};

TEST_F(SelectionPictureTest, TheSelectionShowsTheScreenInsideATwoPixelFrame) {
    // Empty fonts keep glyphs out of the picture, so the accent pixels checked here belong to the
    // frame.
    const RgbaImage out = compose_selection_picture(OverlayFonts{}, picture({-8, -3}, {4, 9}));
    // Desktop origin (-10, -5): the rectangle covers x 2..14, y 2..14 of the picture.
    EXPECT_EQ(at(out, 1, 5), at(dimmed, 1, 5)) << "outside stays dimmed";
    EXPECT_EQ(at(out, 2, 5), opaque(kAccent));
    EXPECT_EQ(at(out, 3, 5), opaque(kAccent));
    EXPECT_EQ(at(out, 4, 5), at(shot, 4, 5)) << "inside at full brightness";
    EXPECT_EQ(at(out, 13, 13), opaque(kAccent));
    EXPECT_EQ(at(out, 12, 12), opaque(kAccent));
    EXPECT_EQ(at(out, 11, 11), at(shot, 11, 11));
    EXPECT_EQ(at(out, 14, 14), at(dimmed, 14, 14)) << "right and bottom are one past";

    // Under 5 pixels a way: all frame.
    const RgbaImage thin = compose_selection_picture(OverlayFonts{}, picture({0, 0}, {4, 10}));
    // x 0..4 becomes columns 10..13 of the picture. Two frame columns from the left and two from
    // the right meet, and nothing of the bright inside is left. Row 8 lies below the top edge of
    // the frame, which covers rows 5 and 6, so the sides alone are tested.
    for (std::uint32_t x = 10; x < 14; ++x) EXPECT_EQ(at(thin, x, 8), opaque(kAccent)) << x;
}

TEST_F(SelectionPictureTest, TheSizeLabelFollowsThePointerAndAZeroWidthDragHasNoFrame) {
    // Both numbers are plain distances, whichever way the drag went: from 5 to 1 is 4, and from 5
    // to 9 is 4.
    EXPECT_EQ(size_label_text({5, 5}, {1, 9}), "4 × 4 px");
    EXPECT_EQ(size_label_text({5, 5}, {5, 20}), "0 × 15 px");
    auto p = picture({0, 0}, {0, 10});
    const RgbaImage plain = compose_selection_picture(OverlayFonts{}, p);
    EXPECT_FALSE(band_has(plain, 0, plain.height, opaque(kAccent))) << "no frame at width 0";
    p.label_work = {-10, -5, 500, 400};
    // p still points at these two members, so assigning to them swaps the images under it. The
    // sizes must match the desktop set below: 500 + 10 = 510 and 400 + 5 = 405. The larger area
    // gives the label room to stay at its normal offset.
    shot = RgbaImage{510, 405, std::vector<std::uint8_t>(510 * 405 * 4, 200)};
    dimmed = dim_image(shot);
    p.desktop = {-10, -5, 500, 400};
    const RgbaImage labelled = compose_selection_picture(test_fonts(), p);
    // The label starts 12 right and below the pointer, at (22, 27) in the picture.
    EXPECT_EQ(at(labelled, 22 + 2, 27 + 17), opaque(kPanelFill));
    EXPECT_EQ(at(labelled, 22 - 1, 27 + 17), at(dimmed, 21, 44)) << "nothing left of the label";
    // A drag of width 0 draws no frame, so accent pixels in these rows can only be the label's
    // text.
    EXPECT_TRUE(band_has(labelled, 27, 27 + 35, opaque(kAccent)));
}

TEST(OverlayPlacement, PanelsStayOnTheirWorkArea) {
    const ScreenRect work{0, 0, 1920, 1040};
    // The toast keeps 16 pixels from the right and bottom edges: 1920 - 200 - 16 = 1704 and 1040 -
    // 35 - 16 = 989. When it is larger than the work area, the top left corner wins, and the panel
    // runs over on the right and bottom.
    EXPECT_EQ(place_toast(work, 200, 35), (ScreenPos{1704, 989}));
    EXPECT_EQ(place_toast({100, 50, 300, 90}, 400, 100), (ScreenPos{100, 50})) << "never before the corner";

    struct Case {
        const char* what;
        ScreenPos pointer;
        ScreenPos at;
    };
    // The text is centred on the pointer, 500 - 100 = 400, and ends 24 above it: 500 - 24 - 35 =
    // 441. At y 40 that would be -19, so it goes 24 below instead, to 64. Sideways it is held
    // between 0 and 1920 - 200 = 1720.
    const Case texts[] = {
        {"above the pointer", {500, 500}, {400, 441}},
        {"below near the top", {500, 40}, {400, 64}},
        {"left edge", {30, 500}, {0, 441}},
        {"right edge", {1915, 500}, {1720, 441}},
        {"bottom edge below", {500, 10}, {400, 34}},
    };
    for (const Case& c : texts) EXPECT_EQ(place_run_text(work, c.pointer, 200, 35), c.at) << c.what;
    // Above does not fit, and below would end at 34 + 35 = 69, past 50, so the top is pulled up to
    // 50 - 35 = 15, even though the panel then covers rows close to the pointer.
    EXPECT_EQ(place_run_text({0, 0, 300, 50}, {150, 10}, 200, 35), (ScreenPos{50, 15})) << "clamped to the bottom";
}

TEST(OverlayPlacement, BadgesStackBelowThePointerOrAboveNearTheBottom) {
    const ScreenRect work{0, 0, 1920, 1040};
    const int d = badge_diameter(work);
    ASSERT_EQ(d, 13);
    // Centred with integer halves, 500 - 13 / 2 = 494, and 22 below the pointer.
    EXPECT_EQ(place_badge(work, {500, 500}, d, 0), (ScreenPos{494, 522}));
    EXPECT_EQ(place_badge(work, {500, 500}, d, 1), (ScreenPos{494, 539})) << "17 further down";
    // Below would end at 1030 + 22 + 13 = 1065, past 1040. Above, the badge ends 22 over the
    // pointer, 1030 - 22 - 13 = 995, and the next slot goes 17 further up.
    EXPECT_EQ(place_badge(work, {500, 1030}, d, 0), (ScreenPos{494, 995})) << "above, the first nearest";
    EXPECT_EQ(place_badge(work, {500, 1030}, d, 1), (ScreenPos{494, 978}));
    EXPECT_EQ(place_badge(work, {1919, 0}, d, 0), (ScreenPos{1907, 22}));
    EXPECT_EQ(badge_diameter({0, 0, 8, 100}), 8);
}

TEST(OverlayPlacement, SelectionLabelsRelativeToTheDesktopCorner) {
    const ScreenRect work{-1280, 0, 0, 984};
    // The result is relative to the desktop corner given last, not to the screen. Centred in the
    // work area the hint starts at -790, which is 490 from -1280; 24 below the work area's top is
    // 224 from -200.
    EXPECT_EQ(place_selection_hint(work, 300, 35, {-1280, -200}), (ScreenPos{490, 224}));
    // A panel higher than the work area keeps its bottom edge inside, 30 - 35 = -5, so its top may
    // be negative. place_toast does the opposite and keeps the top.
    EXPECT_EQ(place_selection_hint({0, 0, 100, 30}, 50, 35, {0, 0}), (ScreenPos{25, -5}));
    // 12 right of the pointer is -88, but the label must start by 0 - 90 = -90, and -90 + 1280 =
    // 1190.
    EXPECT_EQ(place_size_label(work, {-100, 500}, 90, 35, {-1280, 0}), (ScreenPos{1190, 512}))
        << "kept left of the work area's right edge";
    EXPECT_EQ(place_size_label(work, {-1000, 970}, 90, 35, {-1280, 0}), (ScreenPos{292, 949}));
    // An empty work area still gives a limit of one pixel each way, so no panel is asked to be
    // zero wide.
    EXPECT_EQ(panel_limit({0, 0, 0, 0}), (ScreenPos{1, 1}));
}

// A finished selection waits while the screen still holds its layer: windows without a
// compositor keep the layer's pixels until they repaint.
TEST(OverlayLayerGone, OnlyAPixelTheLayerChangedAndTheScreenStillShowsCounts) {
    // Builds an image one row high, so that each case reads as a list of pixels from left to
    // right.
    const auto picture = [](const std::vector<Px>& px) {
        RgbaImage image;
        image.width = static_cast<std::uint32_t>(px.size());
        image.height = 1;
        for (const Px& p : px) image.pixels.insert(image.pixels.end(), {p.r, p.g, p.b, p.a});
        return image;
    };
    const Px grey{100, 100, 100, 255};
    const Px dim{48, 48, 48, 255};
    const Px frame = opaque(kAccent);
    const Px white{255, 255, 255, 255};
    // Under the layer: grey, then a spot that already had the frame's colour.
    const RgbaImage under = picture({grey, grey, frame});
    // The third pixel is the same in both images. The layer did not change it, so finding it on
    // the screen proves nothing and it must be ignored.
    const RgbaImage layer = picture({dim, frame, frame});
    struct Case {
        const char* what;
        RgbaImage screen;
        bool left;
    };
    // A single pixel is enough to answer true, provided the layer differs from what was under it
    // and the screen equals the layer there, compared by colour without alpha. A capture of
    // another size answers false even though its pixels match as far as they go.
    const Case cases[] = {
        {"the whole layer still shown", layer, true},
        {"one dimmed pixel not yet repainted", picture({dim, grey, frame}), true},
        {"the frame not yet repainted", picture({grey, frame, white}), true},
        {"repainted as it was", under, false},
        {"repainted with new content", picture({white, white, white}), false},
        {"a pixel the layer did not change still looks the same", picture({grey, grey, frame}), false},
        {"alpha is no colour", picture({{48, 48, 48, 0}, grey, frame}), true},
        {"a capture of another size", picture({dim, frame}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(layer_left_on_screen(c.screen, layer, under), c.left) << c.what;
}

}  // namespace
}  // namespace tav::overlay
