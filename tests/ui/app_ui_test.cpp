// The main window's frame: the sign-in screen and the account area, the panels' sizes,
// Escape on the settings screen and the undo notice.
#include "ui/main_app/app_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/editing_support.h"
#include "main_window_harness.h"
#include "startup/main_window.h"
#include "ui/editors/step_editor.h"
#include "ui/main_app/app_logic.h"
#include "ui/mod/title_bar.h"
#include "ui/settings/settings_pages.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/palette.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"

namespace tav::ui {
namespace {

using tav::test::numbered_macro;
using test::MainWindowFixture;
using namespace std::chrono_literals;

// The frame drawn straight onto the window, as the shell draws it: the harness's own
// window goes behind the panels.
void draw_frame(MainApp& app) {
    ImGui::BringWindowToDisplayBack(ImGui::GetCurrentWindow());
    app_ui(app, nullptr);
}

struct FrameFixture : MainWindowFixture {
    explicit FrameFixture(bool with_engine, int font_size = 10) : MainWindowFixture(with_engine, font_size) {
        ui.draw = [this] { draw_frame(app); };
    }
};

// A window submitted in the last frame.
bool drawn(const char* name) {
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w != nullptr && w->Active;
}

// Sets TAVRUNE_UI_PREVIEW for the scope; it is removed afterwards.
struct PreviewEnv {
    explicit PreviewEnv(const std::string& value) { test::set_env("TAVRUNE_UI_PREVIEW", value); }
    ~PreviewEnv() { test::unset_env("TAVRUNE_UI_PREVIEW"); }
};

TEST(SignIn, ShownWithAnEngineOrTheLoginPreviewUntilSignedIn) {
    struct Case {
        bool engine;
        std::optional<std::string> preview;
        bool signed_in;
        bool shown;
    };
    const Case cases[] = {
        {true, std::nullopt, false, true},   {true, std::nullopt, true, false},
        {false, "login", false, true},       {false, "login", true, false},
        {false, "1", false, false},          {false, "Login", false, false},
        {false, std::nullopt, false, false}, {true, "1", false, true},
    };
    for (const Case& c : cases) {
        MainApp app;
        if (c.engine) app.engine = std::make_shared<Locked<Engine>>(std::in_place);
        app.snapshot.signed_in = c.signed_in;
        EXPECT_EQ(sign_in_screen_shown(app, c.preview), c.shown)
            << c.engine << " " << c.preview.value_or("-") << " " << c.signed_in;
    }
}

TEST(SignIn, LoginPreviewShowsTheCardWhoseButtonDoesNothing) {
    const PreviewEnv env("login");
    FrameFixture f(false);
    f.ui.settle();
    const WidgetRecord& card = f.ui.widget("로그인");  // the card's, drawn after the title bar's
    EXPECT_GE(card.rect.GetWidth(), 120);
    EXPECT_FALSE(drawn("##step_area"));
    f.ui.click("로그인");
    EXPECT_TRUE(f.platform->opened.empty());
    EXPECT_FALSE(f.app.status_message.has_value());
}

// The card's fill in the sign-in panel: its left, top and right edges.
ImVec4 card_edges() {
    const ImGuiWindow* panel = ImGui::FindWindowByName("##sign_in");
    ImVec4 e(FLT_MAX, FLT_MAX, -FLT_MAX, 0);
    if (panel == nullptr) return e;
    const ImU32 fill = palette::window_fill.packed();
    for (const ImDrawVert& v : panel->DrawList->VtxBuffer) {
        if (v.col != fill) continue;
        e.x = std::min(e.x, v.pos.x);
        e.y = std::min(e.y, v.pos.y);
        e.z = std::max(e.z, v.pos.x);
    }
    return e;
}

TEST(SignIn, CardSitsAFifthDownAndNeverWiderThanThePanel) {
    const PreviewEnv env("login");
    struct Case {
        ImVec2 display;
        float top, left, right;
    };
    // Font size 10: one design point is one pixel. Below the 38 of the title bar the
    // panel's margins are 24; the status panel takes 40 at the bottom.
    const Case cases[] = {
        {{1000, 38 + 40 + 48 + 600}, 38 + 24 + 136, 280, 720},  // (600 − 260) × 0.4
        {{1000, 38 + 40 + 48 + 200}, 38 + 24, 280, 720},        // less than 260: at the top
        {{448, 700}, -1, 24, 424},                              // narrower than 440: full width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display.y);
        FrameFixture f(false);
        ImGui::GetIO().DisplaySize = c.display;
        f.ui.settle();
        const ImVec4 card = card_edges();
        if (c.top >= 0) {
            EXPECT_NEAR(card.y, c.top, 1);  // the fill sits half a pixel inside its anti-aliased edge
        }
        EXPECT_NEAR(card.x, c.left, 1);
        EXPECT_NEAR(card.z, c.right, 1);
        // The explanation and the note wrap inside the card's margins.
        const ImU32 texts[] = {paint(palette::weak_text), paint(palette::dim_text)};
        int glyph_vertices = 0;
        for (const ImDrawVert& v : ImGui::FindWindowByName("##sign_in")->DrawList->VtxBuffer) {
            if (v.col != texts[0] && v.col != texts[1]) continue;
            ++glyph_vertices;
            EXPECT_GE(v.pos.x, card.x + 24 - 1);
            EXPECT_LE(v.pos.x, card.z - 24 + 1);
        }
        EXPECT_GT(glyph_vertices, 0);
    }
}

TEST(SignIn, ConnectingDisablesTheCardsButton) {
    const PreviewEnv env("login");
    FrameFixture f(false);
    f.app.snapshot.login_busy = true;
    f.ui.settle();
    const WidgetRecord& button = f.ui.widget("연결하는 중…");
    EXPECT_FALSE(button.enabled);
    EXPECT_TRUE(f.ui.widget("로그인").enabled);  // the title bar's stays clickable
}

TEST(SignIn, WithAnEngineTheButtonsOpenThePageAndSignOut) {
    FrameFixture f(true);
    f.ui.settle();
    f.ui.click("로그인");  // the card's
    ASSERT_EQ(f.platform->opened.size(), 1u);
    EXPECT_TRUE(f.platform->opened[0].ends_with("/run.html?app=1")) << f.platform->opened[0];
    f.run_jobs();  // the engine notes that the user asked for a sign-in now
    EXPECT_TRUE(f.engine()->sign_in_page_opened_at);

    f.app.snapshot.login_busy = true;
    f.ui.settle();
    f.ui.click("연결하는 중…");
    EXPECT_EQ(f.platform->opened.size(), 1u);

    {
        auto e = f.engine();
        e->cloud.email = "user@example.com";
        e->cloud.token = "비밀";
    }
    f.app.snapshot.signed_in = true;
    f.app.snapshot.account_email = "user@example.com";
    f.ui.settle();
    f.ui.click("로그아웃");
    ASSERT_EQ(f.app.jobs.size(), 1u);
    f.run_jobs();
    EXPECT_TRUE(f.engine()->cloud.token.empty());
}

TEST(SignIn, SignedInAccountAreaShowsTheMailOrAPlaceholder) {
    for (const std::string mail : {"", "user@example.com"}) {
        FrameFixture f(false);
        f.app.snapshot.signed_in = true;
        f.app.snapshot.account_email = mail;
        f.ui.settle();
        const WidgetRecord& shown = f.ui.widget(mail.empty() ? "로그인됨" : mail);
        EXPECT_EQ(shown.hover_text, mail);
        const WidgetRecord& out = f.ui.widget("로그아웃");
        EXPECT_LT(shown.rect.Max.x, out.rect.Min.x);
        f.ui.click("로그아웃");  // the preview has no account to forget
        EXPECT_TRUE(f.app.jobs.empty());
    }
}

TEST(SignIn, TheMailIsShownWholeWhileTheTitleBarHasRoomForIt) {
    for (const int font_size : {10, 13}) {
        for (const std::string mail : {"newcomer@example.com", "preview@example.com", "a@b.kr"}) {
            SCOPED_TRACE(std::to_string(font_size) + " " + mail);
            FrameFixture f(false, font_size);
            f.app.snapshot.signed_in = true;
            f.app.snapshot.account_email = mail;
            f.ui.settle();
            const WidgetRecord& shown = f.ui.widget(mail);
            // One glyph of four vertices per character: the whole address, no "…".
            ImRect around = shown.rect;
            around.Expand(ImVec2(2, 4));
            EXPECT_EQ(f.ui.vertices_in(palette::weak_text, around), 4 * static_cast<int>(mail.size()));
        }
    }
}

// A triangle the title bar drew: its colour (RGB), its bounds and the clip rectangle
// the renderer cuts it to.
struct PaintedTriangle {
    ImU32 rgb = 0;
    ImRect bounds{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    ImRect clip;
    [[nodiscard]] ImRect shown() const {
        ImRect r = bounds;
        r.ClipWithFull(clip);
        return r;
    }
    [[nodiscard]] bool visible() const { return shown().GetWidth() > 0 && shown().GetHeight() > 0; }
};

// The title bar's triangles with some vertex not transparent, whether or not their clip
// rectangle leaves anything of them.
std::vector<PaintedTriangle> title_bar_triangles() {
    std::vector<PaintedTriangle> out;
    const ImGuiWindow* bar = ImGui::FindWindowByName("##title_bar");
    if (bar == nullptr) return out;
    const ImDrawList& dl = *bar->DrawList;
    for (const ImDrawCmd& cmd : dl.CmdBuffer) {
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            PaintedTriangle t;
            t.clip = ImRect(cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w);
            bool opaque = false;
            for (unsigned k = 0; k < 3; ++k) {
                const ImDrawVert& v = dl.VtxBuffer[cmd.VtxOffset + dl.IdxBuffer[cmd.IdxOffset + i + k]];
                t.bounds.Add(v.pos);
                if ((v.col >> 24) != 0 && !opaque) {
                    opaque = true;
                    t.rgb = v.col & 0x00FFFFFFu;
                }
            }
            if (opaque) out.push_back(t);
        }
    }
    return out;
}

TEST(SignIn, TheAccountAreaNeverCoversTheVersion) {
    // Font sizes across the settings' range in the smallest window the program allows at
    // the usual sizes (the largest font gets no more on a screen that small) and wider
    // ones; a long address, one that fits at the usual sizes, none, and no account. Only
    // the largest font in that window leaves no room beside the version for the account's
    // button: there the version gives way.
    const std::string version = "v" + std::string(kProgramVersion);
    struct Account {
        bool signed_in;
        std::string mail;
    };
    const Account accounts[] = {
        {true, "someone.with.a.rather.long.name@mail.example-company.co.kr"},
        {true, "preview@example.com"},
        {true, ""},
        {false, ""},
    };
    const auto rgb = [](Color c) { return paint(c) & 0x00FFFFFFu; };
    constexpr auto min_width = static_cast<float>(startup::kMainWindowMinWidth);
    for (const int font_size : {8, 10, 14, 20, 24}) {
        for (const float width : {min_width, 1164.0f, 1600.0f}) {
            for (const Account& account : accounts) {
                SCOPED_TRACE(::testing::Message() << "font " << font_size << ", " << width << " wide, "
                                                  << (account.signed_in ? account.mail : "signed out"));
                FrameFixture f(false, font_size);
                ImGui::GetIO().DisplaySize = ImVec2(width, startup::kMainWindowMinHeight);
                f.app.snapshot.signed_in = account.signed_in;
                f.app.snapshot.account_email = account.mail;
                f.ui.settle();
                const std::vector<PaintedTriangle> painted = title_bar_triangles();
                ASSERT_FALSE(painted.empty());

                // The version whole (one glyph of two triangles per character), or not at all.
                const bool version_shown = !(font_size == 24 && width == min_width);
                ImRect shown(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
                std::size_t glyph_triangles = 0;
                for (const PaintedTriangle& t : painted) {
                    if (t.rgb != rgb(palette::dim_text) || !t.visible()) continue;
                    shown.Add(t.shown());
                    ++glyph_triangles;
                }
                EXPECT_EQ(glyph_triangles, version_shown ? 2 * version.size() : 0);

                // Nothing but the panel's own fill under it.
                ImRect over(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
                for (const PaintedTriangle& t : painted) {
                    if (t.rgb == rgb(palette::dim_text) || t.rgb == rgb(palette::window_fill)) continue;
                    if (glyph_triangles > 0 && t.visible() && t.shown().Overlaps(shown)) over.Add(t.shown());
                }
                EXPECT_GT(over.Min.x, over.Max.x)
                    << "drawn at " << over.Min.x << ".." << over.Max.x << ", the version at " << shown.Min.x
                    << ".." << shown.Max.x;

                // What the account area and the window buttons draw is drawn whole: nothing
                // reaches past the left edge of the rectangle it is drawn in, not even
                // something cut away altogether.
                const float bar_left = ImGui::FindWindowByName("##title_bar")->Pos.x;
                float reach = 0;  // the farthest past such an edge, in pixels
                for (const PaintedTriangle& t : painted) {
                    if (t.clip.Min.x > bar_left + 1) reach = std::max(reach, t.clip.Min.x - t.bounds.Min.x);
                }
                EXPECT_LE(reach, 1.0f);
                EXPECT_LT(f.ui.widget(account.signed_in ? "로그아웃" : "로그인").rect.Max.x,
                          f.ui.widget(tray_button_label).rect.Min.x);
            }
        }
    }
}

TEST(Frame, PanelsFollowTheWindowWidth) {
    struct Case {
        float width;
        float macro_panel;
        float run_bar_margin;
    };
    // Font size 10: one design point is one pixel.
    const Case cases[] = {{1000, 290, 12}, {800, 256, 12}, {500, 160, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        FrameFixture f(false);
        ImGui::GetIO().DisplaySize = ImVec2(c.width, 700);
        f.ui.settle();
        const ImGuiWindow* panel = ImGui::FindWindowByName("##macro_panel");
        ASSERT_NE(panel, nullptr);
        EXPECT_FLOAT_EQ(panel->Size.x, c.macro_panel);
        EXPECT_FLOAT_EQ(panel->Pos.y, 38 + ImGui::FindWindowByName("##run_bar")->Size.y);
        EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##run_bar")->WindowPadding.y, c.run_bar_margin);
        EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##status_panel")->Size.y, 40);
    }
}

TEST(Frame, EscapeClosesTheSettingsScreenOnlyWhenNothingElseTakesIt) {
    struct Case {
        const char* name;
        std::function<void(MainApp&)> setup;
        bool closes;
    };
    const std::vector<Case> cases = {
        {"nothing else", [](MainApp&) {}, true},
        {"a side view", [](MainApp& a) { a.side_view = view_kind::About{}; }, false},
        {"a question",
         [](MainApp& a) {
             a.questions.push_back(QueuedQuestion{"t", "x", {"확인"}, std::nullopt, 1, false, ""});
         },
         false},
        {"the step editor", [](MainApp& a) { a.step_editor = StepEditorBox(new StepEditor{}); }, false},
        {"the close question", [](MainApp& a) { a.close_question_open = true; }, false},
        {"a status message", [](MainApp& a) { a.status_message = "확인"; }, false},
        {"an update", [](MainApp& a) { a.update_state = update_ui::Opening{"14.2.0"}; }, false},
        {"a key capture", [](MainApp& a) { a.key_capture_target = key_capture::SettingHotkey{"run_key"}; },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameFixture f(false);
        f.app.settings_open = true;
        c.setup(f.app);
        f.ui.settle();
        EXPECT_TRUE(drawn("##settings_body"));
        f.ui.tap(keys::escape);
        f.ui.settle();
        EXPECT_EQ(f.app.settings_open, !c.closes);
    }
}

TEST(Frame, EscapeThatCancelsAHotkeyCaptureLeavesTheSettingsScreenOpen) {
    FrameFixture f(true);
    f.app.snapshot.signed_in = true;
    f.ui.draw = [&f] {
        app_logic(f.app);
        draw_frame(f.app);
    };
    f.engine()->cloud.token = "signed-in";  // the snapshot keeps the main view
    f.app.settings_open = true;
    f.app.key_capture_target = key_capture::SettingHotkey{"run_key"};
    f.engine()->capture_target = capture_target::SettingHotkey{"run_key"};
    f.ui.settle();
    f.ui.tap(keys::escape);
    f.ui.settle();
    EXPECT_FALSE(f.app.key_capture_target.has_value());
    EXPECT_FALSE(f.engine()->capture_target.has_value());
    EXPECT_TRUE(f.app.settings_open);  // the same press does not also close the screen
    f.ui.tap(keys::escape);
    f.ui.settle();
    EXPECT_FALSE(f.app.settings_open);
}

// On the sign-in screen as on the main view: a close request from the system (a
// closing program, the taskbar) queues the quit with no input to draw its frame.
TEST(Frame, QueuedJobsAskForTheNextFrameAtOnce) {
    for (const bool signed_in : {true, false}) {
        SCOPED_TRACE(signed_in ? "main view" : "sign-in screen");
        MainWindowFixture f(true);
        f.app.snapshot.signed_in = signed_in;
        f.ui.draw = [&f] { draw_frame(f.app); };
        f.ui.settle();
        ASSERT_EQ(drawn("##sign_in"), !signed_in);
        f.ui.viewport.repaints = 0;
        f.ui.frame();
        EXPECT_EQ(f.ui.viewport.repaints, 0);  // an idle frame asks for nothing
        queue_job(f.app, [](Engine&) -> std::optional<std::string> { return std::nullopt; });
        f.ui.frame();
        EXPECT_EQ(f.ui.viewport.repaints, 1);
        f.run_jobs();
        f.app.refresh_pending = true;
        f.ui.frame();
        EXPECT_EQ(f.ui.viewport.repaints, 2);
    }
}

TEST(Frame, UndoNoticeLivesUntilItsExpiry) {
    FrameFixture f(false);
    f.app.undo_notice = UndoNotice{"동작 2개를 지웠습니다 · Ctrl+Z 로 되돌리기", f.platform->clock + 4500ms};
    f.ui.viewport.repaints = 0;
    f.ui.settle();
    const ImGuiWindow* notice = ImGui::FindWindowByName("##undo_notice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(drawn("##undo_notice"));
    // Over the middle of the status line, the bottom 40 points.
    EXPECT_NEAR(notice->Pos.x + notice->Size.x / 2, 500, 1.0f);
    EXPECT_NEAR(notice->Pos.y + notice->Size.y / 2, 700 - 20, 1.0f);
    EXPECT_GT(f.ui.viewport.repaints, 0);
    f.platform->clock += 4500ms;
    f.ui.settle();
    EXPECT_FALSE(f.app.undo_notice.has_value());
    EXPECT_FALSE(drawn("##undo_notice"));
}

// The main view of a signed-in engine whose first macro has `steps` delay steps, the
// first row selected, drawn after the per-frame logic as the window does.
struct NoticeFixture : FrameFixture {
    explicit NoticeFixture(int font_size = 10, std::size_t steps = 4) : FrameFixture(true, font_size) {
        app.events = std::move(harness->events);
        {
            auto e = engine();
            e->cloud.token = "signed-in";
            e->macros = {numbered_macro("지울 매크로", steps)};
            e->selected_macro = 0;
            e->selected_rows = {0};
        }
        app.refresh_pending = true;
        ui.draw = [this] {
            app_logic(app);
            draw_frame(app);
        };
        ui.settle();
    }
};

constexpr const char* kDeleteNotice = "동작 2개를 지웠습니다 · Ctrl+Z 로 되돌리기";

bool delete_notice_shown(const MainApp& app) {
    return app.undo_notice && app.undo_notice->text == kDeleteNotice && drawn("##undo_notice");
}

TEST(UndoNotice, CoversNoControlOnOneLine) {
    // The main view with its step tool bar (▲▼ at its right end) in the window sizes
    // the tests use, at the default and a large font size.
    for (const int font_size : {10, 13}) {
        for (const ImVec2 size : {ImVec2(1000, 700), ImVec2(900, 560), ImVec2(1164, 681)}) {
            SCOPED_TRACE(::testing::Message() << "font " << font_size << " in " << size.x << " x " << size.y);
            NoticeFixture f(font_size, 30);
            ImGui::GetIO().DisplaySize = size;
            f.app.undo_notice = UndoNotice{kDeleteNotice, f.platform->clock + 4500ms};
            f.ui.settle();
            const ImGuiWindow* notice = ImGui::FindWindowByName("##undo_notice");
            ASSERT_TRUE(notice != nullptr && drawn("##undo_notice"));
            const ImRect covered = notice->Rect();
            ASSERT_NE(f.ui.probe.find("위로"), nullptr) << "the arrows are drawn";
            for (const WidgetRecord& r : f.ui.probe.records()) {
                if (r.kind == "text" || r.kind == "label") continue;
                EXPECT_FALSE(covered.Overlaps(r.rect)) << r.kind << " " << r.label;
            }
            EXPECT_GE(covered.Min.y, 0.0f);
            EXPECT_LE(covered.Max.y, size.y);
            const float line = 1.45f * font_pixels(theme_font(ui_state().style, 13));
            EXPECT_LT(notice->ContentSize.y, 1.5f * line) << "one line";
        }
    }
}

TEST(UndoNotice, GoesOnceItsUndoIsDoneOrTheHistoryNoLongerHoldsIt) {
    struct Case {
        const char* name;
        std::function<void(NoticeFixture&)> act;
        bool stays;
        std::size_t steps_after;  // of the first macro
    };
    auto ctrl_z = [](NoticeFixture& f) {
        f.ui.key_down(keys::control);
        f.ui.tap(keys::letter('Z'));
        f.ui.key_up(keys::control);
        f.ui.settle();
    };
    const std::vector<Case> cases = {
        {"Ctrl+Z", ctrl_z, false, 4},
        {"the settings' undo button",
         [](NoticeFixture& f) {
             queue_job(f.app, run_undo_job());
             f.ui.settle();
         },
         false, 4},
        {"the history emptied, as opening another file does",
         [](NoticeFixture& f) {
             queue_job(f.app, [](Engine& e) -> std::optional<std::string> {
                 e.macros = {numbered_macro("다른 파일", 3)};
                 e.undo_stack.clear();
                 e.redo_stack.clear();
                 notify(e, app_event::Refresh{});
                 return std::nullopt;
             });
             f.ui.settle();
         },
         false, 3},
        {"a later edit undone: the deletion is still the next undo",
         [ctrl_z](NoticeFixture& f) {
             queue_step_memo_job(f.app, "메모", 0, {0});
             f.ui.settle();
             ctrl_z(f);
         },
         true, 2},
        {"nothing", [](NoticeFixture& f) { f.ui.settle(); }, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeFixture f;
        // The undo's own toast goes to the overlay, as in the program.
        f.engine()->overlay = f.harness->platform->start_overlay();
        queue_delete_steps_job(f.app, 0, {0, 1});
        f.ui.settle();
        ASSERT_TRUE(delete_notice_shown(f.app));
        c.act(f);
        EXPECT_EQ(delete_notice_shown(f.app), c.stays);
        EXPECT_EQ(f.engine()->macros[0].steps.size(), c.steps_after);
    }
}

}  // namespace
}  // namespace tav::ui
