// The settings screen in headless frames: the grid's columns and the narrow row form,
// the page list and the close button, the hotkey rows and their engine jobs with the
// capture and Escape, the number rows' ranges, the switch rows, the feature rows'
// order and enabled states, the dry-run switch, the update check and start-with-Windows
// rows, and where "창 가운데로" puts the window.
#include "ui/settings/settings_screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/capture.h"
#include "engine/setting_changes.h"
#include "main_window_harness.h"
#include "settings/settings.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/settings/setting_rows.h"
#include "ui/settings/settings_pages.h"
#include "ui/settings/window_centre.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/palette.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"

namespace tav::ui {
namespace {

using test::MainWindowFixture;

// The main window's frame on the settings screen, with or without the per-frame logic
// (which runs the queued jobs and the capture watch against the engine).
struct SettingsFixture : MainWindowFixture {
    explicit SettingsFixture(bool with_engine, SettingsPage page = SettingsPage::Hotkeys,
                             bool with_logic = false)
        : MainWindowFixture(with_engine) {
        app.snapshot.signed_in = true;
        app.settings_open = true;
        app.settings_page = static_cast<std::size_t>(page);
        if (with_engine) {
            engine()->cloud.token = "signed-in";  // snapshots keep the main screen
            // app.settings is the screen's own copy. Tests compare it with the engine's settings
            // to see what a click changes at once and what only a job changes.
            app.settings = engine()->settings;
        } else {
            app.settings = default_settings();
        }
        // The lambda keeps a pointer to this fixture, so the fixture must stay where it was built.
        // With logic on, jobs queued by a click are run by app_logic in a later frame; with it
        // off, they stay in app.jobs until the test calls run_jobs.
        ui.draw = [this, with_logic] {
            if (with_logic) app_logic(app);
            // The harness's own window surrounds this draw call; sent to the back, it does not
            // cover the windows that app_ui opens.
            ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
            app_ui(app, nullptr);
        };
    }

    // Where the settings screen begins: the run bar above it is the main view's.
    float screen_top() const {
        for (const WidgetRecord& r : ui.probe.records()) {
            // One pixel above the close button, so the button itself and others on its line still
            // pass the >= test in widgets.
            if (r.label == "×  설정 닫기") return r.rect.Min.y - 1.0f;
        }
        // With no close button drawn, as when a test draws the body alone, the limit is 0 and
        // widgets keeps every record from there down.
        return 0.0f;
    }

    // The settings screen's widgets of a kind in the last frame, in drawing order.
    std::vector<WidgetRecord> widgets(std::string_view kind) const {
        // The records are copied out, so a caller can loop over the result and click along the
        // way, although each click draws new frames and with them new records.
        std::vector<WidgetRecord> out;
        const float top = screen_top();
        for (const WidgetRecord& r : ui.probe.records()) {
            if (r.kind == kind && r.rect.Min.y >= top) out.push_back(r);
        }
        return out;
    }

    // Clicks a point instead of a name, which the tests need where several rows have a button with
    // the same label, or where a disabled button is to be hit.
    void click_at(ImVec2 p) {
        ui.move(p);
        ui.press();
        ui.release();
        ui.settle();
    }

    // The first widget of a kind whose label starts with `prefix`.
    WidgetRecord find(std::string_view kind, std::string_view prefix) const {
        // A prefix is enough because a chip's label goes on after the row's title. When nothing
        // matches, the failure is recorded and an empty record returned, so the test runs on and
        // its later checks fail too.
        for (const WidgetRecord& r : widgets(kind)) {
            if (r.label.starts_with(prefix)) return r;
        }
        ADD_FAILURE() << "no " << kind << " starting with " << prefix;
        return {};
    }

    // Taking the events removes them, so each call gives only the toasts since the last one. The
    // duration is appended to the text, as in "... 1500", so one comparison covers both.
    std::vector<std::string> toasts() {
        std::vector<std::string> out;
        for (auto& t : harness->take_events_of<app_event::Toast>())
            out.push_back(t.text + " " + std::to_string(t.ms));
        return out;
    }
};

std::vector<std::string> labels_of(const std::vector<WidgetRecord>& records) {
    std::vector<std::string> out;
    for (const WidgetRecord& r : records) out.push_back(r.label);
    return out;
}

// --- Grid and rows.

TEST(SettingsGrid, TwoColumnsFromTheThreshold) {
    // The threshold itself belongs to the wide side: 859.9 gives one column and 860 gives two.
    // Even 2400 gives no third.
    const std::pair<float, int> cases[] = {{0, 1}, {399, 1}, {859.9f, 1}, {860, 2}, {860.1f, 2}, {2400, 2}};
    for (const auto& [width, columns] : cases) EXPECT_EQ(settings_columns(width), columns) << width;
}

TEST(SettingsGrid, HotkeyRowsFillLinesLeftToRight) {
    struct Case {
        float window_width;
        int columns;
    };
    // These are window widths, not grid widths. The page list alone takes 170, so 900 leaves at
    // most 730, under the threshold of 860, while 1400 leaves enough for two columns.
    const Case cases[] = {{900, 1}, {1400, 2}};
    const std::vector<std::string> order = {"매크로 실행 / 중지", "실행 보조 키",          "연타 켜기 / 끄기",
                                            "일시정지 / 재개",    "비상 정지 (모두 멈춤)", "기록 시작/종료",
                                            "좌표·색 캡처"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window_width);
        SettingsFixture f(false);
        ImGui::GetIO().DisplaySize = ImVec2(c.window_width, 900);
        f.ui.settle();
        const auto chips = f.widgets("hotkey_chip");
        ASSERT_EQ(chips.size(), 7u);
        std::vector<float> xs;
        for (std::size_t i = 0; i < chips.size(); ++i) {
            EXPECT_TRUE(chips[i].label.starts_with(order[i] + " 단축키 ")) << chips[i].label;
            xs.push_back(chips[i].rect.Min.x);
        }
        // The leftmost chip serves as the reference, so the check does not depend on where the
        // card begins.
        const float left = *std::min_element(xs.begin(), xs.end());
        for (std::size_t i = 0; i < chips.size(); ++i) {
            // In two columns the odd indexes stand on the right. Seven rows make lines of 2, 2, 2
            // and 1, so the last chip, index 6, starts a line of its own.
            const bool second_column = c.columns == 2 && i % 2 == 1;
            EXPECT_EQ(chips[i].rect.Min.x > left + 1, second_column) << i;
            if (i == 0) continue;
            // A new line starts below the last; the second cell of a line beside the first.
            const bool new_line = c.columns == 1 || i % 2 == 0;
            if (new_line) {
                EXPECT_GT(chips[i].rect.Min.y, chips[i - 1].rect.Max.y) << i;
            } else {
                EXPECT_FLOAT_EQ(chips[i].rect.Min.y, chips[i - 1].rect.Min.y) << i;
            }
        }
        // The restore button follows the grid.
        EXPECT_GT(f.ui.widget("기본 단축키로 되돌리기").rect.Min.y, chips.back().rect.Max.y);
    }
}

TEST(SettingsGrid, CardStopsAtItsWidthLimitAndStaysLeft) {
    SettingsFixture f(false);
    ImGui::GetIO().DisplaySize = ImVec2(2400, 900);
    f.ui.settle();
    float right = 0;
    for (const auto& b : f.widgets("button")) {
        // The clear button is the outermost control of a row, so the largest right edge among them
        // marks the inner right edge of the card. It is expected at 1409; without the width limit
        // it would move towards the window's 2400.
        if (b.label == "해제") right = std::max(right, b.rect.Max.x);
    }
    // Page list 170, outer margin 24, card 1240 with its margin of 24 and border of 1.
    EXPECT_NEAR(right, 170 + 24 + 1240 - 24 - 1, 1.0f);
}

// One row at a given column width, drawn straight into the harness's window.
struct RowProbe {
    ImRect button;
    float top = 0;
};

RowProbe draw_row_at(test::HeadlessUi& ui, float width, std::string_view hint) {
    RowProbe probe;
    ui.draw = [&] {
        // Written again in each frame. The value left after settle belongs to the same last frame
        // as the button's recorded rectangle, so the two can be compared.
        probe.top = ImGui::GetCursorScreenPos().y;
        draw_setting_row(width, "동작 사이 간격", hint, hint.empty() ? kPlainRow : kHintRow,
                         [](RightToLeft& controls) {
                             // Controls are placed from the right edge inwards, so the size must
                             // be given before drawing and has to match the button that follows.
                             controls.next(theme_button_size("지정", 32));
                             static_cast<void>(theme_button("지정", 32, false));
                         });
    };
    ui.settle();
    probe.button = ui.widget("지정").rect;
    return probe;
}

TEST(SettingRow, NarrowColumnsStackTheLabelAboveTheControls) {
    struct Case {
        float width;
        std::string_view hint;
        bool narrow;
        float row_height;
    };
    // The form changes at 400: 399 stacks, 400 does not. The row height is 0 where it is not used.
    // In the wide form the button is centred in it, so 58.5 puts the centre 29.25 below the top,
    // and the hint's 73 puts it at 36.5.
    const Case cases[] = {
        {399, "", true, 0},
        {400, "", false, 58.5f},
        {399, "0 이면 즉시", true, 0},
        {600, "0 이면 즉시", false, 73},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        test::HeadlessUi ui;
        const RowProbe r = draw_row_at(ui, c.width, c.hint);
        // The row is drawn at the harness window's content edge, so its column runs from the
        // window padding to the padding plus the width.
        const float left = ImGui::GetStyle().WindowPadding.x;
        if (c.narrow) {
            // 8 above, the label block (20.3, or 43.15 with the hint), 8, then the controls.
            const float label = c.hint.empty() ? 20.3f : 43.15f;
            // The last 1 is tolerance: the button has to start at least 35.3 below the top without
            // a hint and 58.15 with one.
            EXPECT_GE(r.button.Min.y, r.top + 16 + label - 1);
        } else {
            EXPECT_NEAR(r.button.GetCenter().y, r.top + c.row_height / 2, 1.0f);
        }
        // The controls stand at the right edge of the column in both forms.
        EXPECT_NEAR(r.button.Max.x, left + c.width, 1.0f);
    }
}

// --- Page list and header.

TEST(SettingsScreen, PageListSelectsThePageAndCloseKeepsIt) {
    SettingsFixture f(false);
    f.ui.settle();
    EXPECT_EQ(labels_of(f.widgets("page_button")),
              (std::vector<std::string>{"단축키", "실행", "연타", "기타", "파일", "도구"}));
    EXPECT_EQ(f.widgets("page_button")[0].value, std::optional<bool>(true));
    f.ui.click("파일");
    // Page indexes count from zero in list order, so the fifth button gives 4.
    EXPECT_EQ(f.app.settings_page, 4u);
    EXPECT_TRUE(f.ui.probe.find("매크로 내보내기: 내보내기…") == nullptr);  // hover texts are not names
    EXPECT_FALSE(f.widgets("button").empty());
    f.ui.click("×  설정 닫기");
    EXPECT_FALSE(f.app.settings_open);
    // Reopening sets only the flag; the page comes from settings_page, which closing leaves as it
    // was.
    f.app.settings_open = true;
    f.ui.settle();
    EXPECT_EQ(f.find("page_button", "파일").value, std::optional<bool>(true));
}

// --- Hotkey rows.

TEST(HotkeyRow, ChipShowsTheDisplayFormOrADash) {
    SettingsFixture f(false);
    // An empty hotkey is stored as an empty string. The last line of this test covers the other
    // form, a settings object without the key at all; both show a dash.
    f.app.settings["run_key2"] = "";
    f.ui.settle();
    EXPECT_EQ(f.find("hotkey_chip", "매크로 실행 / 중지").hover_text, "Ctrl+Alt+1");
    EXPECT_EQ(f.find("hotkey_chip", "실행 보조 키").hover_text, "-");
    EXPECT_EQ(hotkey_chip_text(Json::object(), "run_key"), "-");
}

TEST(HotkeyRow, AssignArmsTheEngineAndEscapeCancelsWhileTheScreenStays) {
    // The per-frame logic is on, so the click's job reaches the engine during the frames that
    // settle draws and the test never runs the jobs itself.
    SettingsFixture f(true, SettingsPage::Hotkeys, true);
    f.ui.settle();
    // "지정" of the second row (실행 보조 키).
    const auto assign = f.widgets("button");
    std::vector<WidgetRecord> assigns;
    for (const auto& b : assign) {
        if (b.label == "지정") assigns.push_back(b);
    }
    ASSERT_EQ(assigns.size(), 7u);
    f.click_at(assigns[1].rect.GetCenter());
    ASSERT_TRUE(f.app.key_capture_target.has_value());
    // The capture is held twice: the screen's target makes the chip show its prompt, the engine's
    // target receives the key. Both must name the same row.
    EXPECT_EQ(*f.app.key_capture_target, KeyCaptureTarget{key_capture::SettingHotkey{"run_key2"}});
    {
        // The engine handle lives only in this block, so it is gone before the next frames run the
        // logic against the engine.
        auto engine = f.engine();
        ASSERT_TRUE(engine->capture_target.has_value());
        EXPECT_EQ(*engine->capture_target, CaptureTarget{capture_target::SettingHotkey{"run_key2"}});
        EXPECT_EQ(engine->status_text, "새 단축키를 누르세요");
    }
    const auto chip = f.find("hotkey_chip", "실행 보조 키");
    EXPECT_EQ(chip.hover_text, "키를 누르세요…");
    EXPECT_EQ(chip.value, std::optional<bool>(true));
    {
        // The prompt's glyphs (accent, inside the outline) span the width the
        // proportional face gives it, not the monospace face's.
        const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
        // Solid shapes are drawn with the texture coordinate of the white pixel, so skipping
        // vertices that have it leaves the glyphs and drops fills and outlines.
        ImRect inside = chip.rect;
        inside.Expand(-raw(3));
        // The extremes start crossed over, so if no glyph vertex matches, left stays above right
        // and the ASSERT_LT below stops the test.
        float left = FLT_MAX;
        float right = -FLT_MAX;
        const ImDrawData* dd = ImGui::GetDrawData();
        for (int i = 0; i < dd->CmdListsCount; ++i) {
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
                // The mask drops the top byte, alpha, so a glyph drawn with another opacity still
                // counts as accent coloured.
                if ((v.col & 0x00FFFFFFu) != (palette::accent.packed() & 0x00FFFFFFu)) continue;
                if (!inside.Contains(v.pos) || (v.uv.x == white.x && v.uv.y == white.y)) continue;
                left = std::min(left, v.pos.x);
                right = std::max(right, v.pos.x);
            }
        }
        const float proportional = measure_text(theme_font(ui_state().style, 13), "키를 누르세요…").x;
        const float mono = measure_text(theme_font(ui_state().style, 12.5f), "키를 누르세요…").x;
        ASSERT_LT(left, right);
        EXPECT_NEAR(right - left, proportional, 3.0f);
        // Being within 3 of the proportional width is not enough alone; the measured width must
        // also be more than 6 away from the monospace one, so the check can tell the two faces
        // apart.
        EXPECT_GT(std::fabs((right - left) - mono), 6.0f);
    }
    EXPECT_EQ(f.find("hotkey_chip", "매크로 실행 / 중지").value, std::optional<bool>(false));

    // A second "지정" moves the capture to its row.
    f.click_at(assigns[0].rect.GetCenter());
    EXPECT_EQ(*f.app.key_capture_target, KeyCaptureTarget{key_capture::SettingHotkey{"run_key"}});
    EXPECT_EQ(*f.engine()->capture_target, CaptureTarget{capture_target::SettingHotkey{"run_key"}});

    // Escape could mean either "cancel the capture" or "close the screen". While a capture is
    // pending it must do only the first, and the chip returns to the stored hotkey.
    f.ui.tap(keys::escape);
    f.ui.settle();
    EXPECT_FALSE(f.app.key_capture_target.has_value());
    EXPECT_FALSE(f.engine()->capture_target.has_value());
    EXPECT_TRUE(f.app.settings_open);
    EXPECT_EQ(f.find("hotkey_chip", "매크로 실행 / 중지").hover_text, "Ctrl+Alt+1");
}

TEST(HotkeyRow, WithoutAnEngineTheButtonsQueueNothing) {
    SettingsFixture f(false);
    // A target left over from before shows that the button drops it when there is no engine to
    // capture the key, instead of leaving the row waiting for a press.
    f.app.key_capture_target = key_capture::SettingHotkey{"pause_key"};
    f.ui.settle();
    f.ui.click("지정");
    EXPECT_FALSE(f.app.key_capture_target.has_value());
    EXPECT_TRUE(f.app.jobs.empty());
}

TEST(HotkeyRow, ClearKeepsOneRunKey) {
    struct Case {
        std::string key;
        std::string run_key;
        std::string run_key2;
        bool cleared;
        bool toast;
    };
    // Clearing a run key is refused when the other one is empty, since no key would then start a
    // macro. In the first case run_key2 is empty, so run_key keeps ctrl+alt+1 and a toast appears.
    // Other hotkeys may be cleared whatever the run keys hold.
    const Case cases[] = {
        {"run_key", "ctrl+alt+1", "", false, true},
        {"run_key", "ctrl+alt+1", "scroll_lock", true, false},
        {"run_key2", "", "scroll_lock", false, true},
        {"run_key2", "ctrl+alt+1", "scroll_lock", true, false},
        {"turbo_keyboard_key", "ctrl+alt+1", "", true, false},
        {"capture_key", "ctrl+alt+1", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " / " + c.run_key + " / " + c.run_key2);
        SettingsFixture f(true);
        std::string before;
        {
            auto engine = f.engine();
            engine->settings["run_key"] = c.run_key;
            engine->settings["run_key2"] = c.run_key2;
            engine->settings["turbo_keyboard_key"] = "f9";
            // The pending capture belongs to a row that no case clears, so its end shows that the
            // job cancels any capture, even when it refuses to clear the key.
            engine->capture_target = capture_target::SettingHotkey{"pause_key"};
            before = json_get_str(engine->settings, c.key);
        }
        // Drops the events from setting up, so the toasts read below come from the job alone.
        f.harness->take_events();
        f.app.jobs.push_back(clear_setting_hotkey_job(c.key));
        EXPECT_EQ(f.run_jobs(), std::nullopt);
        auto engine = f.engine();
        EXPECT_FALSE(engine->capture_target.has_value());  // cancelled in every case
        EXPECT_EQ(json_get_str(engine->settings, c.key), c.cleared ? "" : before);
        const std::vector<std::string> toasts = f.toasts();
        EXPECT_EQ(toasts, c.toast ? std::vector<std::string>{"실행 키 둘 중 하나는 남겨 두어야 합니다. 1500"}
                                  : std::vector<std::string>{});
    }
}

TEST(HotkeyRow, JobsForAKeyThatIsNoHotkey) {
    SettingsFixture f(true);
    f.app.jobs.push_back(capture_setting_hotkey_job("interval_ms"));
    f.app.jobs.push_back(clear_setting_hotkey_job("interval_ms"));
    EXPECT_EQ(f.run_jobs(), std::nullopt);
    auto engine = f.engine();
    EXPECT_FALSE(engine->capture_target.has_value());
    // Neither job may touch a setting that is not a hotkey: the interval keeps its 100.
    EXPECT_EQ(json_get_i64(engine->settings, "interval_ms"), 100);
    // The clear job ran after the capture job and cancelled the pending captures,
    // the message with them; alone, the capture job leaves the message.
    engine->hotkey_capture_feedback.reset();
    UiJob job = capture_setting_hotkey_job("interval_ms");
    // A job is called as an rvalue and so used up by the call. Run directly on the engine, it
    // skips the queue and no clear job follows to remove its message.
    static_cast<void>(std::move(job)(*engine));
    ASSERT_TRUE(engine->hotkey_capture_feedback.has_value());
    EXPECT_EQ(*engine->hotkey_capture_feedback,
              HotkeyCaptureFeedback{hotkey_feedback::Failed{"단축키 항목을 선택하세요."}});
}

TEST(HotkeyRow, RestoreDefaultsClearsAPendingCapture) {
    SettingsFixture f(true);
    {
        auto engine = f.engine();
        engine->settings["run_key"] = "f5";
        engine->settings["turbo_keyboard_key"] = "f9";
        engine->capture_target = capture_target::SettingHotkey{"run_key"};
    }
    f.app.key_capture_target = key_capture::SettingHotkey{"run_key"};
    // The restore button comes below the whole grid, so the window is made tall enough for it to
    // be in view and take the click.
    ImGui::GetIO().DisplaySize = ImVec2(1000, 1600);
    f.ui.settle();
    f.ui.click("기본 단축키로 되돌리기");
    // The screen's own target is dropped by the click itself, before any job runs; the engine's
    // target and settings change only with run_jobs below.
    EXPECT_FALSE(f.app.key_capture_target.has_value());
    ASSERT_EQ(f.app.jobs.size(), 1u);
    f.run_jobs();
    auto engine = f.engine();
    EXPECT_FALSE(engine->capture_target.has_value());
    EXPECT_EQ(json_get_str(engine->settings, "run_key"), "ctrl+alt+1");
    EXPECT_EQ(json_get_str(engine->settings, "turbo_keyboard_key"), "");
}

// --- Number rows.

TEST(NumberRow, ValueReadFromTheSettingsCopy) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        Json value;
        std::int64_t shown;
    };
    // Numbers are cut towards zero, so -3.9 gives -3, and values outside the 64-bit signed range
    // stop at its ends, as the largest unsigned value and 1e300 do. Anything that is not a number,
    // the string "250" and true included, reads as 0.
    const Case cases[] = {
        {Json(250), 250},    {Json(-7), -7},   {Json(std::numeric_limits<std::uint64_t>::max()), max},
        {Json(3.9), 3},      {Json(-3.9), -3}, {Json(1e300), max},
        {Json(-1e300), min}, {Json("250"), 0}, {Json(true), 0},
        {Json(nullptr), 0},
    };
    for (const Case& c : cases) {
        Json settings = Json::object();
        settings["interval_ms"] = c.value;
        EXPECT_EQ(number_setting_value(settings, "interval_ms"), c.shown) << c.value.dump();
    }
    EXPECT_EQ(number_setting_value(Json::object(), "interval_ms"), 0);
    // A null document, not even an object, must also read as 0.
    EXPECT_EQ(number_setting_value(Json(), "interval_ms"), 0);
}

// Types `text` into the number field of `key` and presses Enter.
void type_into_field(SettingsFixture& f, std::string_view key, std::string_view text) {
    // The widget is found by its settings key, and its centre is taken before the double click
    // turns it into a text field. Ctrl+A selects the old number so that the typed text replaces
    // it, and Enter commits the value.
    const ImVec2 at = f.ui.widget(key).rect.GetCenter();
    f.ui.double_click_at(at);  // a double click makes the drag field a text field
    f.ui.key_down(keys::control);
    f.ui.tap(keys::letter('A'));
    f.ui.key_up(keys::control);
    f.ui.type(text);
    f.ui.tap(keys::enter);
    f.ui.settle();
}

TEST(NumberRow, TypedValuesStopAtTheRowsRangeAndReachTheEngine) {
    struct Case {
        SettingsPage page;
        std::string key;
        std::string typed;
        std::int64_t stored;
    };
    // Values outside a row's range stop at the nearer end instead of being rejected: 99999 becomes
    // 60000, -5 becomes 0 and a font size of 7 becomes 8. The value 1200 lies inside and is kept
    // as typed.
    const Case cases[] = {
        {SettingsPage::Run, "interval_ms", "99999", 60000},
        {SettingsPage::Run, "interval_ms", "1200", 1200},
        {SettingsPage::Run, "key_hold_ms", "20000", 10000},
        {SettingsPage::Run, "click_hold_ms", "10001", 10000},
        {SettingsPage::Run, "type_delay_ms", "-5", 0},
        {SettingsPage::Run, "start_delay", "4000", 3600},
        {SettingsPage::Run, "font_size", "7", 8},
        {SettingsPage::Run, "font_size", "30", 24},
        {SettingsPage::Turbo, "turbo_cps", "0", 1},
        {SettingsPage::Turbo, "turbo_cps", "51", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " " + c.typed);
        SettingsFixture f(true, c.page);
        ImGui::GetIO().DisplaySize = ImVec2(1400, 1000);
        f.ui.settle();
        type_into_field(f, c.key, c.typed);
        // The screen's copy is already limited before the job runs, so the job carries the limited
        // value to the engine and not the typed one.
        EXPECT_EQ(number_setting_value(f.app.settings, c.key), c.stored);
        ASSERT_FALSE(f.app.jobs.empty());
        EXPECT_EQ(f.run_jobs(), std::nullopt);
        EXPECT_EQ(json_get_i64(f.engine()->settings, c.key), c.stored);
    }
}

// --- Switch rows.

TEST(ToggleRow, ShowsOnlyABooleanTrueAsOnAndWritesTheFlip) {
    struct Case {
        std::optional<Json> stored;
        bool shown;
    };
    // Only a real boolean true shows as on; the number 1 and the string "true" do not. The click
    // writes the opposite of what was shown, not of what was stored, so a stored 1, shown as off,
    // becomes true.
    const Case cases[] = {{std::nullopt, false},
                          {Json(1), false},
                          {Json("true"), false},
                          {Json(false), false},
                          {Json(true), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored->dump() : "missing");
        SettingsFixture f(true, SettingsPage::Turbo);
        if (c.stored) {
            // Only the screen's copy gets the odd value, so the engine's setting can take its new
            // value only from the job.
            f.app.settings["turbo_lock"] = *c.stored;
        } else {
            f.app.settings.erase("turbo_lock");
        }
        f.ui.settle();
        EXPECT_EQ(f.ui.widget("자동 연타").value, std::optional<bool>(c.shown));
        EXPECT_EQ(f.ui.widget("자동 연타").hover_text, "자동 연타");
        f.ui.click("자동 연타");
        EXPECT_EQ(f.app.settings["turbo_lock"], Json(!c.shown));
        f.run_jobs();
        auto engine = f.engine();
        EXPECT_EQ(engine->settings["turbo_lock"], Json(!c.shown));
        // Only that key changed.
        EXPECT_EQ(engine->settings["turbo_on"], Json(false));
        EXPECT_EQ(engine->settings["turbo_cps"], Json(12));
    }
}

// --- Feature rows.

struct ButtonState {
    std::string label;
    bool enabled;
};

std::vector<ButtonState> page_buttons(const SettingsFixture& f) {
    std::vector<ButtonState> out;
    for (const WidgetRecord& r : f.widgets("button")) {
        if (r.label == "×  설정 닫기" || r.label == "로그아웃") continue;  // header and title bar
        out.push_back({r.label, r.enabled});
    }
    return out;
}

TEST(FeatureRows, EnabledOnlyWithASelectedMacroWhereTheyNeedOne) {
    struct Case {
        SettingsPage page;
        std::vector<std::pair<std::string, bool>> without_selection;  // drawing order: right first
    };
    // Several buttons on a page share a label, so they are compared by position. The flag is the
    // state without a selected macro; with one selected every button must be enabled.
    const std::vector<Case> cases = {
        {SettingsPage::Tools,
         {{"다시 실행", true},
          {"되돌리기", true},
          {"다음", false},
          {"찾기…", false},
          {"열기…", true},
          {"실행", false},
          {"열기…", false},
          {"열기…", true},
          {"만들기", true},
          {"옮기기", true},
          {"열기…", true}}},
        {SettingsPage::File,
         {{"저장…", true},
          {"열기…", true},
          {"열기…", true},
          {"가져오기…", true},
          {"내보내기…", false},
          {"내보내기…", true},
          {"가져오기…", true},
          {"저장…", true}}},
    };
    for (const Case& c : cases) {
        for (const bool selected : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c.page)) + (selected ? " selected" : " none"));
            SettingsFixture f(true, c.page);
            ImGui::GetIO().DisplaySize = ImVec2(1000, 1600);
            if (selected) f.app.snapshot.selected_macro = 0;
            f.ui.settle();
            const auto got = page_buttons(f);
            std::string seen;
            // Collected for the failure message: if the count is wrong, the labels show which
            // button is extra or absent.
            for (const auto& b : got) seen += b.label + " | ";
            ASSERT_EQ(got.size(), c.without_selection.size()) << seen;
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].label, c.without_selection[i].first) << i;
                EXPECT_EQ(got[i].enabled, selected || c.without_selection[i].second) << i;
            }
            // The clicks below need greyed-out buttons, and with a macro selected there are none.
            if (selected) continue;
            // A greyed-out button does nothing.
            for (const WidgetRecord& r : f.widgets("button")) {
                if (!r.enabled) f.click_at(r.rect.GetCenter());
            }
            EXPECT_TRUE(f.app.jobs.empty());
            EXPECT_FALSE(f.app.pending_file_dialog.has_value());
        }
    }
}

TEST(FeatureRows, FirstButtonStandsRightAndUndoReportsItsRefusal) {
    SettingsFixture f(true, SettingsPage::Tools);
    f.app.snapshot.selected_macro = 0;
    f.ui.settle();
    const auto buttons = f.widgets("button");
    auto rect_of = [&](std::string_view label) {
        for (const auto& b : buttons) {
            if (b.label == label) return b.rect;
        }
        ADD_FAILURE() << label;
        return ImRect();
    };
    // Buttons are drawn from the right, so the one recorded first stands further right: redo right
    // of undo, and next right of find.
    EXPECT_LT(rect_of("되돌리기").Max.x, rect_of("다시 실행").Min.x);
    EXPECT_LT(rect_of("찾기…").Max.x, rect_of("다음").Min.x);
    f.ui.click("되돌리기");
    // run_jobs returns the message a job leaves for the status line, or nullopt when it leaves
    // none. A new engine has nothing to undo or redo, so both buttons report a refusal.
    EXPECT_EQ(f.run_jobs(), std::optional<std::string>("되돌릴 것이 없습니다"));
    f.ui.click("다시 실행");
    EXPECT_EQ(f.run_jobs(), std::optional<std::string>("다시 실행할 것이 없습니다"));
}

TEST(FeatureRows, FilePageButtonsAskForTheirDialogs) {
    struct Case {
        std::size_t nth_button;
        FileDialogKind kind;
    };
    // Positions count the buttons in drawing order from zero. Buttons 1 and 2, both labelled
    // "열기…", are not part of this table.
    const Case cases[] = {
        {0, FileDialogKind::SaveAs},         {3, FileDialogKind::ImportMacros},
        {4, FileDialogKind::ExportMacro},    {5, FileDialogKind::ExportSettings},
        {6, FileDialogKind::ImportSettings}, {7, FileDialogKind::SaveTableResults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nth_button);
        SettingsFixture f(false, SettingsPage::File);
        // The body alone: the window would open the dialog and clear the request.
        f.ui.draw = [&f] { draw_settings_body(f.app); };
        ImGui::GetIO().DisplaySize = ImVec2(1000, 1600);
        // The export button works only with a macro selected, and a position other than 0 shows
        // that the request carries the selected index rather than a default.
        f.app.snapshot.selected_macro = 2;
        f.ui.settle();
        // The close button is not drawn here, so widgets filters nothing out above it and the
        // positions count the body's buttons alone.
        f.click_at(f.widgets("button").at(c.nth_button).rect.GetCenter());
        ASSERT_TRUE(f.app.pending_file_dialog.has_value());
        EXPECT_EQ(f.app.pending_file_dialog->kind, c.kind);
        if (c.kind == FileDialogKind::ExportMacro) {
            EXPECT_EQ(f.app.pending_file_dialog->macro_index, 2u);
        }
    }
}

// --- Dry run, update check and start with Windows.

TEST(ToolsPage, DryRunSwitchFlipsTheEnginesFlagWithItsToast) {
    SettingsFixture f(true, SettingsPage::Tools);
    f.ui.settle();
    f.harness->take_events();
    f.ui.click("모의 실행");
    // The snapshot flips with the click so that the switch answers at once; the engine's own flag
    // follows when the job runs.
    EXPECT_TRUE(f.app.snapshot.dry_run);
    f.run_jobs();
    EXPECT_TRUE(f.engine()->run_context->dry_run.load());
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"모의 실행. 실제 입력 없이 흐름만 확인합니다 1200"});
    f.ui.click("모의 실행");
    EXPECT_FALSE(f.app.snapshot.dry_run);
    f.run_jobs();
    EXPECT_FALSE(f.engine()->run_context->dry_run.load());
    EXPECT_EQ(f.toasts(), std::vector<std::string>{"실제 실행으로 돌아왔습니다 1200"});
}

TEST(ToolsPage, DryRunSwitchDuringADryPassKeepsThePassDry) {
    SettingsFixture f(true, SettingsPage::Tools);
    {
        auto engine = f.engine();
        // During a dry pass the engine's flag is held on for the pass itself. The job must
        // therefore leave it alone and flip the user's choice, kept in dry_run_after_pass, from
        // false to true.
        engine->run_context->dry_run.store(true);  // the pass
        engine->dry_run_after_pass = false;        // the user's switch
    }
    f.app.jobs.push_back(toggle_dry_run_job());
    f.run_jobs();
    auto engine = f.engine();
    EXPECT_TRUE(engine->run_context->dry_run.load());
    EXPECT_EQ(engine->dry_run_after_pass, std::optional<bool>(true));
}

TEST(ToolsPage, WithoutAnEngineJobButtonsQueueNothing) {
    SettingsFixture f(false, SettingsPage::Tools);
    ImGui::GetIO().DisplaySize = ImVec2(1000, 1600);
    f.app.snapshot.selected_macro = 0;
    f.ui.settle();
    // The switch first: a button below opens a side view over the page.
    const float top = f.screen_top();
    // The switch is not recorded as a button, so it is looked up among all records, limited to
    // those below the run bar. The loop ends at the click, because the click draws frames that
    // replace the records being read.
    for (const WidgetRecord& r : f.ui.probe.records()) {
        if (r.label == "모의 실행" && r.rect.Min.y >= top) {
            f.click_at(r.rect.GetCenter());
            break;
        }
    }
    for (const WidgetRecord& r : f.widgets("button")) {
        // The close button would end the screen before the others are tried, and "옮기기" sends the
        // window a move command instead of queuing a job.
        if (r.label != "×  설정 닫기" && r.label != "옮기기") f.click_at(r.rect.GetCenter());
    }
    EXPECT_TRUE(f.app.jobs.empty());
    EXPECT_TRUE(f.app.snapshot.dry_run);  // the switch still follows the click
}

TEST(OtherPage, UpdateCheckQueuesTheEnginesManualCheck) {
    SettingsFixture f(true, SettingsPage::Other);
    f.ui.settle();
    EXPECT_EQ(f.ui.widget("지금 확인").rect.GetHeight(), 32);
    f.ui.click("지금 확인");
    // Two clicks must queue two jobs: repeated requests are not merged here, and the engine's call
    // list below shows both as manual checks.
    f.ui.click("지금 확인");
    EXPECT_EQ(f.app.jobs.size(), 2u);
    EXPECT_EQ(f.run_jobs(), std::nullopt);
    const auto calls = f.harness->ops.calls->entries();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "update_check manual"), 2);

    // Without an engine the same button is drawn and can be clicked but queues nothing.
    SettingsFixture preview(false, SettingsPage::Other);
    preview.ui.settle();
    preview.ui.click("지금 확인");
    EXPECT_TRUE(preview.app.jobs.empty());
}

TEST(OtherPage, StartWithWindowsSwitchWritesTheEntryAndReportsARefusal) {
    struct Case {
        std::optional<std::string> registry_error;
        std::optional<std::string> status;
    };
    // A refused write returns a status that puts the advice first and the system's own error text
    // at the end; a successful one returns no status.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"Access is denied. (5)",
         "Windows 시작 설정을 바꾸지 못했습니다. Windows 설정의 시작 앱에 tavrune가 표시되면 그곳에서 켜거나 "
         "끄세요.\n\n자동 실행을 변경하지 못했습니다: Access is denied. (5)"},
    };
    for (const Case& c : cases) {
        SettingsFixture f(true, SettingsPage::Other);
        f.platform->autostart_error = c.registry_error;
        f.ui.settle();
        EXPECT_EQ(f.ui.widget("Windows 시작할 때 자동 실행").value, std::optional<bool>(false));
        f.ui.click("Windows 시작할 때 자동 실행");
        // The switch turns on with the click in both cases, before the job has tried the write
        // that may be refused.
        EXPECT_TRUE(f.app.autostart_on);
        EXPECT_EQ(f.run_jobs(), c.status);
        // One attempt with the value true is recorded even when the write is refused.
        EXPECT_EQ(f.platform->autostart_writes, std::vector<bool>{true});
    }
    SettingsFixture preview(false, SettingsPage::Other);
    preview.ui.settle();
    preview.ui.click("Windows 시작할 때 자동 실행");
    EXPECT_TRUE(preview.app.jobs.empty());
    EXPECT_TRUE(preview.platform->autostart_writes.empty());
}

TEST(OtherPage, SwitchRowsWriteTheirOwnKeys) {
    const std::pair<const char*, const char*> rows[] = {
        {"시작할 때 트레이에서 시작", "start_in_tray"},
        {"기록할 때 창 기준 좌표", "record_relative"},
        {"사용 통계 보내기", "telemetry"},
    };
    for (const auto& [title, key] : rows) {
        SCOPED_TRACE(key);
        SettingsFixture f(true, SettingsPage::Other);
        // Telemetry starts on, so that row tests switching off. The screen's copy is then taken
        // again from the engine, as it was made before this change.
        f.engine()->settings["telemetry"] = true;
        f.app.settings = f.engine()->settings;
        f.ui.settle();
        // The starting state is read from the drawn switch, so the test needs no knowledge of each
        // key's default.
        const bool before = f.ui.widget(title).value.value_or(false);
        f.ui.click(title);
        f.run_jobs();
        EXPECT_EQ(f.engine()->settings[key], Json(!before));
    }
}

// --- Centring the window.

TEST(WindowCentre, MiddleOfTheWorkAreaOfTheWindowsMonitor) {
    struct Case {
        ImRect work;
        ImVec2 outer;
        ImVec2 expected;
    };
    // Half of the free space goes on each side, added to the work area's corner: (1920 - 1164) / 2
    // = 378 and (1080 - 681) / 2 = 199.5, and on the monitor starting at 1920 the x becomes 2298.
    // A window wider than the area, 2000 on 1920, would land at -40 and is held at the area's left
    // edge instead; the height is treated the same way, so the title bar stays on the screen.
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {1164, 681}, {378, 199.5f}},
        {{0, 0, 1920, 1080}, {2000, 681}, {0, 199.5f}},
        {{0, 0, 1920, 1080}, {1164, 1200}, {378, 0}},
        {{1920, 0, 3840, 1080}, {1164, 681}, {2298, 199.5f}},
        {{-1280, 0, 0, 1024}, {1164, 681}, {-1222, 171.5f}},
        {{-1920, -1080, 0, 0}, {1164, 681}, {-1542, -880.5f}},
        {{0, -1200, 1600, -40}, {800, 600}, {400, -920}},
        {{100, 50, 900, 650}, {1000, 700}, {100, 50}},
    };
    for (const Case& c : cases) {
        const ImVec2 p = centred_window_position(c.work, c.outer);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.work.Min.x << "," << c.work.Min.y;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.work.Min.x << "," << c.work.Min.y;
    }
}

// A viewport whose two rectangles a test sets by hand; nullopt stands for one the system could not
// tell. The commands it is sent are recorded by the base class and read back with sent.
class WorkAreaViewport : public test::FakeViewport {
  public:
    std::optional<ImRect> outer;
    std::optional<ImRect> work;
    std::optional<ImRect> outer_rect() const override { return outer; }
    std::optional<ImRect> monitor_work_area() const override { return work; }
};

TEST(WindowCentre, MoveButtonSendsTheMoveOnlyWhenBothRectanglesAreKnown) {
    struct Case {
        std::optional<ImRect> outer;
        std::optional<ImRect> work;
        std::optional<ImVec2> moved_to;
    };
    // The window measures 1164 x 681 and stands on another monitor than the work area given: x is
    // -1920 + (1920 - 1164) / 2 = -1542 and y is (1040 - 681) / 2 = 179.5. With either rectangle
    // unknown no move may be sent, since the middle could only be guessed.
    const Case cases[] = {
        {ImRect(10, 10, 1174, 691), ImRect(-1920, 0, 0, 1040), ImVec2(-1542, 179.5f)},
        {std::nullopt, ImRect(0, 0, 1920, 1080), std::nullopt},
        {ImRect(10, 10, 1174, 691), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SettingsFixture f(false, SettingsPage::Tools);
        WorkAreaViewport viewport;
        viewport.outer = c.outer;
        viewport.work = c.work;
        // Replaces the harness's viewport before the first frame, so the button reads these
        // rectangles and sends its command here. The local object has to outlive the frames drawn
        // below.
        f.ui.context.state().viewport = &viewport;
        ImGui::GetIO().DisplaySize = ImVec2(1000, 1600);
        f.ui.settle();
        f.ui.click("옮기기");
        const auto moves = viewport.sent<viewport_command::MoveTo>();
        if (!c.moved_to) {
            EXPECT_TRUE(moves.empty());
            continue;
        }
        // Exactly one command is expected for one click, and the assert also guards the access to
        // moves[0].
        ASSERT_EQ(moves.size(), 1u);
        EXPECT_FLOAT_EQ(moves[0].outer_top_left.x, c.moved_to->x);
        EXPECT_FLOAT_EQ(moves[0].outer_top_left.y, c.moved_to->y);
    }
}

}  // namespace
}  // namespace tav::ui
