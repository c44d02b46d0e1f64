// The main window's dialogs: engine questions answered every way the user can, the
// status dialog, the side view under a question, layering with the update dialog,
// the close question's choices and the update dialog's states.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "main_window_harness.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/context.h"
#include "ui/theme/response.h"
#include "ui/theme/theme.h"

namespace tav::ui {
namespace {

using test::MainWindowFixture;
namespace qa = question_answer;
namespace vc = viewport_command;

struct DialogFixture : MainWindowFixture {
    explicit DialogFixture(bool with_engine, int font_size = 10) : MainWindowFixture(with_engine, font_size) {
        // Only the dialogs are drawn, so the widgets and colours the tests find belong to them and
        // not to the rest of the main window.
        ui.draw = [this] { show_dialogs(app); };
    }
    // A point on the darkened backdrop, away from any centred dialog.
    void click_backdrop() {
        // The point lies near the top left corner. The press and release are followed by settle,
        // so the frames that handle the click are drawn before a test looks at the result.
        ui.move(ImVec2(20, 20));
        ui.press();
        ui.release();
        ui.settle();
    }
};

// The three ways of closing a dialog that has a "닫기" button.
std::vector<std::pair<const char*, std::function<void(DialogFixture&)>>> closing_ways() {
    // Each entry acts on the fixture it is given, so a test can build a new one for each way and
    // no closed dialog carries over.
    return {
        {"닫기", [](DialogFixture& f) { f.ui.click("닫기"); }},
        {"Escape",
         [](DialogFixture& f) {
             f.ui.tap(keys::escape);
             f.ui.settle();
         }},
        {"outside", [](DialogFixture& f) { f.click_backdrop(); }},
    };
}

// An engine question whose continuation records each answer it gets.
struct AskedQuestion {
    // The continuation is stored in the engine and holds its own share of this list. It can
    // therefore be run safely whatever the lifetime of this object.
    std::shared_ptr<std::vector<QuestionAnswer>> answers = std::make_shared<std::vector<QuestionAnswer>>();

    AskedQuestion(MainWindowFixture& f, std::vector<std::string> buttons, std::optional<std::string> input,
                  bool danger) {
        app_event::Ask ask{"이름 바꾸기", "새 이름을 적으세요.", std::move(buttons), std::move(input), 0,
                           danger};
        auto sink = answers;
        // The engine keeps the continuation under this id. The same id goes into the window's
        // queue below and is what links the user's answer to the continuation.
        const std::uint64_t id =
            ask_question(*f.engine(), ask, [sink](Engine&, const QuestionAnswer& a) { sink->push_back(a); });
        // This puts the question in the window's queue directly instead of sending an event. The
        // last field is the text being edited: it starts as the initial input, or empty if there
        // is no text field.
        QueuedQuestion q{ask.title,
                         ask.text,
                         ask.buttons,
                         ask.initial_input,
                         id,
                         ask.danger,
                         ask.initial_input.value_or("")};
        f.app.questions.push_back(std::move(q));
    }
};

TEST(QuestionDialog, EveryWayOfAnsweringRunsTheContinuationOnceWithItsAnswer) {
    struct Case {
        const char* name;
        std::vector<std::string> buttons;
        std::optional<std::string> input;
        std::function<void(DialogFixture&)> act;
        QuestionAnswer expected;
    };
    // A text field turns the first button into a Text answer, where it would otherwise be Button
    // 0. The button labelled 취소 is recognised by its label, not its place: as the second of two,
    // or as the only one, it gives Cancelled.
    const std::vector<Case> cases = {
        {"Enter in the text field",
         {"확인", "취소"},
         "내 매크로",
         [](DialogFixture& f) {
             f.ui.tap(keys::enter);
             f.ui.settle();
         },
         qa::Text{"내 매크로"}},
        {"typed text and the first button",
         {"확인", "취소"},
         "",
         [](DialogFixture& f) {
             // The click puts the keyboard focus into the field, so that the typed text arrives
             // there.
             f.ui.click("answer");
             f.ui.type("새 이름");
             f.ui.settle();
             f.ui.click("확인");
         },
         qa::Text{"새 이름"}},
        {"취소 is Cancelled, not Button(1)",
         {"삭제", "취소"},
         std::nullopt,
         [](DialogFixture& f) { f.ui.click("취소"); },
         qa::Cancelled{}},
        {"a lone 취소 with a text field",
         {"취소"},
         "x",
         [](DialogFixture& f) { f.ui.click("취소"); },
         qa::Cancelled{}},
        {"a later button",
         {"저장", "저장 안 함", "취소"},
         std::nullopt,
         [](DialogFixture& f) { f.ui.click("저장 안 함"); },
         qa::Button{1}},
        {"the first button without a field",
         {"저장", "취소"},
         std::nullopt,
         [](DialogFixture& f) { f.ui.click("저장"); },
         qa::Button{0}},
        {"Escape",
         {"확인", "취소"},
         std::nullopt,
         [](DialogFixture& f) {
             f.ui.tap(keys::escape);
             f.ui.settle();
         },
         qa::Cancelled{}},
        {"a click on the backdrop",
         {"확인"},
         "글",
         [](DialogFixture& f) { f.click_backdrop(); },
         qa::Cancelled{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f(true);
        AskedQuestion q(f, c.buttons, c.input, false);
        f.ui.settle();
        c.act(f);
        // The question leaves the queue as soon as it is answered, while its continuation waits
        // for the jobs to run.
        EXPECT_TRUE(f.app.questions.empty());
        f.run_jobs();
        // A further round of frames and jobs gives a second answer the chance to appear. With one
        // round only, a continuation that was run twice could go unnoticed.
        f.ui.settle();
        f.run_jobs();
        ASSERT_EQ(q.answers->size(), 1u);
        EXPECT_EQ(q.answers->front(), c.expected);
        EXPECT_TRUE(f.engine()->pending_questions.empty());
    }
}

TEST(QuestionDialog, DangerPaintsOnlyTheFirstButtonRed) {
    DialogFixture f(true);
    AskedQuestion q(f, {"삭제", "취소"}, std::nullopt, true);
    f.ui.settle();
    EXPECT_EQ(f.ui.widget("삭제").kind, "primary_button");
    EXPECT_EQ(f.ui.widget("취소").kind, "button");
    // The red vertices alone do not say which button they belong to. Together with the two widget
    // kinds above they tie the colour to the first button.
    EXPECT_GT(f.ui.vertices_in(palette::danger), 0);
    EXPECT_LT(f.ui.widget("삭제").rect.Min.x, f.ui.widget("취소").rect.Min.x);
}

TEST(QuestionDialog, PreviewAnswerOnlyLeavesTheQueue) {
    DialogFixture f(false);
    f.app.questions.push_back(QueuedQuestion{"제목", "본문", {"확인", "취소"}, std::nullopt, 7, false, ""});
    f.app.questions.push_back(QueuedQuestion{"둘째", "본문", {"확인"}, std::nullopt, 8, false, ""});
    f.ui.settle();
    f.ui.click("확인");
    ASSERT_EQ(f.app.questions.size(), 1u);
    EXPECT_EQ(f.app.questions.front().question_id, 8u);  // the next one, in arrival order
    // Without an engine there is no continuation to run, so the answer only removes the front
    // question and queues no job.
    EXPECT_TRUE(f.app.jobs.empty());
}

TEST(QuestionDialog, EscapeThatClosesAPopupMenuLeavesTheQuestion) {
    DialogFixture f(true);
    AskedQuestion q(f, {"확인", "취소"}, std::nullopt, false);
    // The menu is opened in one frame only. Calling OpenPopup in each frame would bring it back
    // right after Escape had closed it.
    bool open_menu = true;
    f.ui.draw = [&] {
        show_dialogs(f.app);
        if (open_menu) {
            ImGui::OpenPopup("menu");
            open_menu = false;
        }
        if (ImGui::BeginPopup("menu")) {
            ImGui::TextUnformatted("메뉴");
            ImGui::EndPopup();
        }
    };
    f.ui.settle();
    // With these flags the empty name asks whether any popup is open at all. If none were, the
    // first Escape would go to the question and the test would prove nothing about the menu.
    ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    f.ui.tap(keys::escape);
    f.ui.settle();
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel));
    EXPECT_EQ(f.app.questions.size(), 1u);  // the key closed the menu only
    // With the menu gone, the same key now reaches the question and dismisses it.
    f.ui.tap(keys::escape);
    f.ui.settle();
    EXPECT_TRUE(f.app.questions.empty());
}

TEST(QuestionDialog, HidesTheSideViewWithoutTakingIt) {
    DialogFixture f(false);
    f.app.side_view = view_kind::About{};
    f.app.questions.push_back(QueuedQuestion{"제목", "본문", {"확인"}, std::nullopt, 1, false, ""});
    f.ui.settle();
    // Hiding is a matter of drawing only: the view stays in its slot while the question is up, so
    // it can return once the question has been answered.
    EXPECT_TRUE(std::holds_alternative<view_kind::About>(f.app.side_view));
    EXPECT_EQ(f.ui.probe.find("닫기"), nullptr);  // the side view's close button is not drawn
    f.ui.click("확인");
    f.ui.settle();
    EXPECT_TRUE(std::holds_alternative<view_kind::About>(f.app.side_view));
    EXPECT_NE(f.ui.probe.find("닫기"), nullptr);
}

TEST(QuestionDialog, OverTheUpdateDialogOnlyTheQuestionIsDismissed) {
    DialogFixture f(true);
    f.app.update_state = update_ui::Downloading{1, 4};
    AskedQuestion q(f, {"확인"}, std::nullopt, false);
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("숨기기"), nullptr);  // both are on screen
    // One click meets two dialogs. Only the question on top may take it, and it counts as
    // Cancelled, while the update state below stays.
    f.click_backdrop();
    f.run_jobs();
    ASSERT_EQ(q.answers->size(), 1u);
    EXPECT_EQ(q.answers->front(), QuestionAnswer{qa::Cancelled{}});
    EXPECT_TRUE(f.app.update_state.has_value());
    // Alone, the update dialog ignores both dismiss requests.
    f.click_backdrop();
    f.ui.tap(keys::escape);
    f.ui.settle();
    EXPECT_TRUE(f.app.update_state.has_value());
    // A dismiss request must not act as the hide button either: only that button sets this flag.
    EXPECT_FALSE(f.app.update_dialog_hidden);
}

TEST(StatusDialog, ClosesOnItsButtonEscapeAndAClickOutside) {
    for (const auto& [name, act] : closing_ways()) {
        SCOPED_TRACE(name);
        DialogFixture f(false);
        f.app.status_message = "저장하지 못했습니다.";
        // Both dialogs are due at once. The flag must still be set afterwards, which shows that
        // one dismissal closes one dialog and does not pass through to the next.
        f.app.close_question_open = true;  // waits behind the status dialog
        f.ui.settle();
        EXPECT_NE(f.ui.probe.find("닫기"), nullptr);
        act(f);
        EXPECT_FALSE(f.app.status_message.has_value());
        EXPECT_TRUE(f.app.close_question_open);
    }
}

TEST(SideViewDialog, TitlesFollowTheViewKind) {
    // For text prompts the title depends on the purpose held inside the view, so the same view
    // kind appears three times with three titles.
    const std::vector<std::pair<ViewKind, std::string>> cases = {
        {view_kind::Help{}, "사용법"},
        {view_kind::About{}, "tavrune 정보"},
        {view_kind::Log{}, "실행 로그"},
        {view_kind::Recent{}, "최근 파일"},
        {view_kind::Backups{}, "이전 저장으로 되돌리기"},
        {view_kind::Preflight{}, "실행 전 점검"},
        {view_kind::Schedule{}, "예약 실행"},
        {view_kind::Find{}, "동작 찾기"},
        {view_kind::Snippets{}, "조각"},
        {view_kind::DeleteSnippet{}, "조각 삭제"},
        {view_kind::TextPrompt{"", text_prompt::RenameMacro{}}, "이름 바꾸기"},
        {view_kind::TextPrompt{"", text_prompt::StepMemo{}}, "선택한 동작의 메모"},
        {view_kind::TextPrompt{"", text_prompt::SaveSnippet{}}, "조각으로 저장"},
        {view_kind::BulkRetry{}, "실패 시 재시도 일괄 변경"},
        {view_kind::BulkDelay{}, "지연 시간 일괄 변경"},
    };
    for (const auto& [view, title] : cases) EXPECT_EQ(side_view_title(view), title);
}

TEST(SideViewDialog, StaysOpenUntilClosedOrDismissed) {
    for (const auto& [name, act] : closing_ways()) {
        SCOPED_TRACE(name);
        DialogFixture f(false);
        // Values other than the defaults are used so that a view rebuilt from scratch between
        // frames would not compare equal to this one.
        f.app.side_view = view_kind::Find{2, "지연"};
        f.ui.settle(5);
        // Put back after each frame, unchanged.
        EXPECT_EQ(f.app.side_view, (ViewKind{view_kind::Find{2, "지연"}}));
        act(f);
        EXPECT_FALSE(has_side_view(f.app.side_view));
    }
}

TEST(SideViewDialog, BodiesTakeTheDialogsWidth) {
    // Views whose fields and texts follow the width they are given, at two window widths:
    // the body is min(560, 0.78 × the window) wide from the first frames on.
    struct Case {
        const char* name;
        ViewKind view;
        const char* field;
        bool whole_row;  // the field alone on its row, else after a label
    };
    const std::vector<Case> cases = {
        {"find", view_kind::Find{0, ""}, "find_query", true},
        {"daily schedule", view_kind::Schedule{0, 30, "daily", "09:00"}, "schedule_time", false},
        {"snippet name", view_kind::TextPrompt{"", text_prompt::SaveSnippet{0, {1}}}, "prompt_text", true},
    };
    // The two widths lie on either side of the limit: 0.78 × 1000 = 780 is cut to 560, while 0.78
    // × 500 = 390 stays below it.
    for (const float window_width : {1000.0f, 500.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at " << window_width);
            DialogFixture f(false);
            // GetIO works on the current context, so this fixture's context has to be made current
            // before the window size is set.
            f.ui.context.make_current();
            ImGui::GetIO().DisplaySize = ImVec2(window_width, 700);
            f.app.side_view = c.view;
            // ImGui sizes a window from the content of earlier frames, so several frames are drawn
            // before anything is measured.
            f.ui.settle(5);
            const float body = std::min(560.0f, 0.78f * window_width);
            const ImRect field = f.ui.widget(c.field).rect;
            const ImGuiWindow* dialog = ImGui::FindWindowByName(side_view_title(c.view).c_str());
            ASSERT_NE(dialog, nullptr);
            // This is the window's outer right edge less its padding, which is where the body must
            // end.
            const float body_right = dialog->Pos.x + dialog->Size.x - dialog->WindowPadding.x;
            EXPECT_NEAR(field.Max.x, body_right, 2.0f) << "the field reaches the body's right edge";
            // A field that follows a label on its row is narrower than the body by the label's
            // share. Only a field alone on its row can be compared with the full width.
            if (c.whole_row) {
                EXPECT_NEAR(field.GetWidth(), body, 2.0f);
            }
        }
    }
}

TEST(SideViewDialog, ALongBodyScrollsInsideTheSmallestWindow) {
    // The smallest main window at the default and the largest font sizes: the heading
    // and "닫기" stay inside it, the long body scrolls between them.
    std::string text;
    // Eighty lines are far more than a window 450 pixels high can show, so the body has to scroll
    // at both font sizes.
    for (int i = 1; i <= 80; ++i) text += "줄 " + std::to_string(i) + "\n";
    for (const int font_size : {10, 14}) {
        SCOPED_TRACE(font_size);
        DialogFixture f(false);
        // The fixture starts with its default font size, so the theme is installed again for the
        // size under test before the first frame is drawn.
        install_theme(f.ui.context, font_size);
        f.ui.context.make_current();
        ImGui::GetIO().DisplaySize = ImVec2(700, 450);
        f.app.side_view = view_kind::Help{text};
        f.ui.settle(5);
        const ImRect close = f.ui.widget("닫기").rect;
        EXPECT_LE(close.Max.y, 450.0f);
        // The upper bound keeps the button inside the window. This lower bound catches the
        // opposite failure, a body that shrinks to a few lines and pulls the button up.
        EXPECT_GT(close.Min.y, 300.0f) << "the body takes the room there is";
        const ImGuiWindow* dialog = ImGui::FindWindowByName("사용법");
        ASSERT_NE(dialog, nullptr);
        EXPECT_GE(dialog->Pos.y, 0.0f) << "the whole dialog with its margins";
        EXPECT_LE(dialog->Pos.y + dialog->Size.y, 450.0f);
    }
}

TEST(SideViewDialog, LongFindingsWrapInsideTheDialog) {
    const std::string message =
        "지금 열려 있는 창 중에 '주문 관리 시스템 - 거래처 목록 (읽기 전용)' 이 없습니다. 실행할 때 떠 "
        "있을 예정이면 괜찮습니다.";
    for (const int font_size : {10, 14}) {
        SCOPED_TRACE(font_size);
        DialogFixture f(false);
        install_theme(f.ui.context, font_size);
        f.app.side_view = view_kind::Preflight{0, {PreflightFinding{0, message, true}}};
        f.ui.settle(5);
        const ImRect close = f.ui.widget("닫기").rect;
        // The probe knows the row by its whole text. The finding's step index 0 is shown as number
        // 1, and the flag true puts the warning word in front.
        const ImRect finding = f.ui.widget("경고 · 1번 · " + message).rect;
        const ImGuiWindow* dialog = ImGui::FindWindowByName("실행 전 점검");
        ASSERT_NE(dialog, nullptr);
        EXPECT_LE(finding.Max.x, dialog->Pos.x + dialog->Size.x - dialog->WindowPadding.x + 1);
        // A button is one line of text plus its padding, so a finding taller than that must have
        // wrapped.
        EXPECT_GT(finding.GetHeight(), close.GetHeight()) << "the message wraps onto more lines";
    }
}

struct CloseCase {
    const char* name;
    bool tick;
    const char* button;  // null: Escape
    // Empty means that no close action may be stored. That is expected without the tick, and also
    // with the tick when the question is cancelled.
    std::optional<std::string> stored;
    bool hidden;
    bool quit;
    // These defaults let most cases leave out both fields. Only the case without a tray icon sets
    // them, where the tray button minimises the window instead of hiding it.
    bool tray_icon = true;
    bool minimized = false;
};

TEST(CloseQuestion, ChoicesAndTheDoNotAskBox) {
    const CloseCase cases[] = {
        {"tick and quit", true, "종료", "exit", false, true},
        {"tick and tray", true, "트레이로", "tray", true, false},
        {"tray without the box", false, "트레이로", std::nullopt, true, false},
        {"tray without a tray icon minimises", false, "트레이로", std::nullopt, false, false, false, true},
        {"tick and cancel", true, "취소", std::nullopt, false, false},
        {"tick and Escape", true, nullptr, std::nullopt, false, false},
    };
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        DialogFixture f(true);
        f.app.close_question_open = true;
        // The window's snapshot and the engine each have a dirty flag of their own, so the test
        // sets both to describe the same unsaved state.
        f.app.snapshot.dirty = true;
        f.app.snapshot.tray_icon = c.tray_icon;
        f.engine()->dirty = true;
        f.ui.settle();
        if (c.tick) f.ui.click("다음부터 묻지 않기");
        EXPECT_EQ(f.app.close_question_check, c.tick);
        if (c.button != nullptr) {
            f.ui.click(c.button);
        } else {
            f.ui.tap(keys::escape);
            f.ui.settle();
        }
        EXPECT_FALSE(f.app.close_question_open);
        if (c.stored) {
            EXPECT_EQ((f.app.settings.value("close_action", Json())), Json(*c.stored));
        } else {
            // The key must be missing altogether. A stored null or empty value would fail here
            // too.
            EXPECT_FALSE(f.app.settings.contains("close_action"));
        }
        const auto hides = f.ui.viewport.sent<vc::Visible>();
        // The last command decides, and the check for an empty list comes first because back()
        // needs an element. If no Visible command was sent, the window counts as not hidden.
        EXPECT_EQ(!hides.empty() && !hides.back().value, c.hidden);
        const auto minimised = f.ui.viewport.sent<vc::Minimized>();
        EXPECT_EQ(!minimised.empty() && minimised.back().value, c.minimized);
        f.run_jobs();
        // Quitting with an engine is the engine's shut-down; unsaved macros are saved first.
        EXPECT_EQ(f.engine()->quitting, c.quit);
        // The engine is dirty in every case, so each quit must save exactly once, and the choices
        // that keep the program running must not save at all.
        EXPECT_EQ(f.harness->ops.count("save_macros"), c.quit ? 1u : 0u);
    }
}

TEST(CloseQuestion, TrayInThePreviewQuits) {
    DialogFixture f(false);
    f.app.close_question_open = true;
    f.ui.settle();
    f.ui.click("트레이로");
    // The preview has no engine, so the tray button hides nothing. It confirms the quit and sends
    // a single Close command to the window at once.
    EXPECT_TRUE(f.ui.viewport.sent<vc::Visible>().empty());
    EXPECT_TRUE(f.app.quit_confirmed);
    EXPECT_EQ(f.ui.viewport.sent<vc::Close>().size(), 1u);
}

TEST(UpdateDialog, ProgressTexts) {
    struct Case {
        // Both are byte counts. A total of 0 means that the size is not known, and then only the
        // amount received is shown.
        std::uint64_t done, total;
        const char* text;
    };
    // One MB is 1048576 bytes here: 12000000 bytes give 11.4 and 1000 bytes give 0.0. The
    // percentage is neither rounded to a fixed number of places nor capped, so 25165824 of
    // 12582912 bytes reads 200%.
    const Case cases[] = {
        {3145728, 12582912, "25% · 3.0 / 12.0 MB"},
        {1572864, 0, "1.5 MB"},
        {1048576, 3145728, "33.333332% · 1.0 / 3.0 MB"},
        {25165824, 12582912, "200% · 24.0 / 12.0 MB"},
        {0, 0, "0.0 MB"},
        {0, 1000, "0% · 0.0 / 0.0 MB"},
        {1, 12000000, "0.000008333333% · 0.0 / 11.4 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(update_progress_text(c.done, c.total), c.text) << c.done << "/" << c.total;
}

TEST(UpdateDialog, ProgressReachesTheWindowAsOneEvent) {
    auto [tx, rx] = make_channel<AppEvent>();
    const AppNotifier notifier(std::move(tx));
    report_update_progress(notifier, 10, 20);
    auto got = rx.try_recv();
    ASSERT_TRUE(got.has_value());
    const AppEvent expected = app_event::UpdateState{update_ui::Downloading{10, 20}};
    EXPECT_EQ(*got, expected);
    // The second receive must find nothing, which proves that one report sends one event.
    EXPECT_FALSE(rx.try_recv().has_value());
}

// The horizontal extent of the accent fill in the update dialog: its progress bar.
float accent_width() {
    // The window is looked up by name and used without a null check, so the update dialog must
    // have been drawn before this is called.
    const ImGuiWindow* dialog = ImGui::FindWindowByName("tavrune.update");
    // The range starts inside out, so the first matching vertex sets both ends. If none matches,
    // right stays below left and the result is 0.
    float left = FLT_MAX, right = -FLT_MAX;
    for (const ImDrawVert& v : dialog->DrawList->VtxBuffer) {
        // Only vertices in the exact accent colour count. The outer edge vertices that ImGui adds
        // for smoothing are transparent and so drop out, which makes the measured width slightly
        // smaller than the bar.
        if (v.col != palette::accent.packed()) continue;
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
    }
    return right > left ? right - left : 0;
}

TEST(UpdateDialog, TheBarStopsFullWhenMoreArrivesThanAnnounced) {
    struct Case {
        std::uint64_t done, total;
        float width;  // of the 420 wide content at font size 10
    };
    // A quarter of the download fills 420 × 0.25 = 105. Twice the announced size still gives 420,
    // so the bar is capped where the progress text goes on to 200%.
    const Case cases[] = {{3145728, 12582912, 105}, {12582912, 12582912, 420}, {25165824, 12582912, 420}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        DialogFixture f(false);
        f.app.update_state = update_ui::Downloading{c.done, c.total};
        f.ui.settle();
        EXPECT_NEAR(accent_width(), c.width, 1.5f);  // the fill lies half a pixel inside its edges
    }
}

TEST(UpdateDialog, EachStateShowsItsTextAndButtons) {
    DialogFixture f(false);
    f.app.update_state = update_ui::Downloading{3145728, 12582912};
    f.ui.settle();
    EXPECT_GT(f.ui.vertices_in(palette::accent), 0);  // the bar
    // Hiding changes only the flag and leaves the state alone. The later button and the close
    // button below clear the state itself.
    f.ui.click("숨기기");
    EXPECT_TRUE(f.app.update_dialog_hidden);
    EXPECT_EQ(f.ui.probe.find("숨기기"), nullptr);
    EXPECT_TRUE(f.app.update_state.has_value());  // the download goes on

    f.app.update_dialog_hidden = false;  // the per-frame logic does this for Ready
    f.app.update_state = update_ui::Ready{"14.2.0"};
    f.ui.settle();
    f.ui.click("나중에 (다음에 켤 때 적용)");
    EXPECT_FALSE(f.app.update_state.has_value());

    f.app.update_state = update_ui::Opening{"14.2.0"};
    f.ui.settle();
    EXPECT_EQ(f.ui.probe.find("닫기"), nullptr);  // nothing to press
    // No settle is needed after this key, because click_backdrop draws the frames that handle both
    // requests.
    f.ui.tap(keys::escape);
    f.click_backdrop();
    EXPECT_TRUE(f.app.update_state.has_value());

    f.app.update_state = update_ui::Failed{"연결 시간 초과"};
    f.ui.settle();
    f.ui.click("닫기");
    EXPECT_FALSE(f.app.update_state.has_value());

    f.app.update_state = update_ui::Ready{"14.2.0"};
    f.ui.settle();
    f.ui.click("지금 다시 시작");  // the preview only removes the dialog
    // With no engine to shut down, the restart button queues no job, unlike in the test with an
    // engine below.
    EXPECT_FALSE(f.app.update_state.has_value());
    EXPECT_TRUE(f.app.jobs.empty());
}

TEST(UpdateDialog, RestartNowQuitsIntoTheNewVersionSavingFirst) {
    for (const bool dirty : {true, false}) {
        SCOPED_TRACE(dirty);
        DialogFixture f(true);
        f.engine()->dirty = dirty;
        f.app.update_state = update_ui::Ready{"14.2.0"};
        f.ui.settle();
        f.ui.click("지금 다시 시작");
        EXPECT_FALSE(f.app.update_state.has_value());
        // The click only closes the dialog and queues the shut-down. The engine's flags change
        // when the job runs.
        ASSERT_EQ(f.app.jobs.size(), 1u);
        f.run_jobs();
        EXPECT_TRUE(f.engine()->restart_after_quit);
        EXPECT_TRUE(f.engine()->quitting);
        // The save depends on the engine's dirty flag: exactly one if there are unsaved macros,
        // none otherwise. The restart itself happens in both cases.
        EXPECT_EQ(f.harness->ops.count("save_macros"), dirty ? 1u : 0u);
    }
}

}  // namespace
}  // namespace tav::ui

namespace tav::ui {
namespace {

// Every kind of dialog the dialog host frames, with the buttons of its answer row.
struct DialogKind {
    const char* name;
    // This must be the exact name ImGui knows the window by. The side view uses its title as the
    // name, while the other dialogs have fixed names.
    std::string window;  // the dialog window's name
    // It only sets state in the app, so each dialog can be shown without an engine. The dialog
    // appears with the next frames.
    std::function<void(MainApp&)> open;
    // These are the labels as drawn, and a test looks each of them up. If a button is added to a
    // dialog, it has to be added here too, or its row is measured without it.
    std::vector<std::string> answers;
};

std::vector<DialogKind> dialog_kinds() {
    return {
        {"question",
         "tavrune.question",
         [](MainApp& app) {
             app.questions.push_back(QueuedQuestion{
                 "매크로 삭제", "'거래처 등록'을 지울까요?", {"삭제", "취소"}, std::nullopt, 1, true, ""});
         },
         {"삭제", "취소"}},
        {"question with three answers",
         "tavrune.question",
         [](MainApp& app) {
             app.questions.push_back(QueuedQuestion{"저장할까요?",
                                                    "바뀐 내용이 있습니다.",
                                                    {"저장", "저장 안 함", "취소"},
                                                    std::nullopt,
                                                    2,
                                                    false,
                                                    ""});
         },
         {"저장", "저장 안 함", "취소"}},
        {"question with a text field",
         "tavrune.question",
         [](MainApp& app) {
             app.questions.push_back(QueuedQuestion{
                 "이름 바꾸기", "새 이름을 적으세요.", {"확인", "취소"}, "내 매크로", 3, false, "내 매크로"});
         },
         {"확인", "취소"}},
        {"status", "tavrune.status", [](MainApp& app) { app.status_message = "저장했습니다."; }, {"닫기"}},
        {"close question",
         "tavrune.close_question",
         [](MainApp& app) { app.close_question_open = true; },
         {"트레이로", "종료", "취소"}},
        {"update downloading",
         "tavrune.update",
         [](MainApp& app) {
             app.update_state = update_ui::Downloading{3145728, 12582912};
         },
         {"숨기기"}},
        {"update ready",
         "tavrune.update",
         [](MainApp& app) { app.update_state = update_ui::Ready{"14.2.0"}; },
         {"지금 다시 시작", "나중에 (다음에 켤 때 적용)"}},
        {"update failed",
         "tavrune.update",
         [](MainApp& app) { app.update_state = update_ui::Failed{"연결이 끊겼습니다."}; },
         {"닫기"}},
        {"side view", "tavrune 정보", [](MainApp& app) { app.side_view = view_kind::About{}; }, {"닫기"}},
    };
}

ImRect union_of(const std::vector<ImRect>& rects) {
    // The start value is inside out, so the first rectangle replaces it whole. An empty list
    // returns it unchanged, which is no usable area, so the list needs at least one rectangle.
    ImRect all(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
    for (const ImRect& r : rects) all.Add(r);
    return all;
}

TEST(Dialogs, ContentKeepsTheWindowMarginFromTheDialogsEdges) {
    for (const int font_size : {10, 13}) {
        for (const DialogKind& kind : dialog_kinds()) {
            SCOPED_TRACE(::testing::Message() << kind.name << " at font " << font_size);
            DialogFixture f(false, font_size);
            kind.open(f.app);
            f.ui.settle(3);
            const ImGuiWindow* dialog = ImGui::FindWindowByName(kind.window.c_str());
            ASSERT_NE(dialog, nullptr);
            const ImRect edges = dialog->Rect();
            std::vector<ImRect> inside;
            for (const WidgetRecord& r : f.ui.probe.records()) {
                // The centre decides whether a widget belongs to the dialog. A widget that sticks
                // out over an edge is still counted and fails the margin checks, while a test for
                // full containment would pass over it.
                if (edges.Contains(r.rect.GetCenter())) inside.push_back(r.rect);
            }
            // Without this check, a dialog that recorded no widgets would be judged by the
            // inside-out rectangle from union_of.
            ASSERT_FALSE(inside.empty());
            const ImRect content = union_of(inside);
            // The toolkit lays rows out on whole pixels, which can take up to two off a margin.
            const float margin = raw(ui_state().style.spacing.window_margin) - 2;
            // Each side is checked on its own, since the content may sit further in than the
            // margin on one side and still touch the edge on another.
            EXPECT_GE(content.Min.x - edges.Min.x, margin);
            EXPECT_GE(edges.Max.x - content.Max.x, margin);
            EXPECT_GE(content.Min.y - edges.Min.y, margin);
            EXPECT_GE(edges.Max.y - content.Max.y, margin);
        }
    }
}

TEST(Dialogs, AnswerRowsSitInTheMiddleAsTheEditorsDo) {
    for (const int font_size : {10, 13}) {
        for (const DialogKind& kind : dialog_kinds()) {
            SCOPED_TRACE(::testing::Message() << kind.name << " at font " << font_size);
            DialogFixture f(false, font_size);
            kind.open(f.app);
            f.ui.settle(3);
            const ImGuiWindow* dialog = ImGui::FindWindowByName(kind.window.c_str());
            ASSERT_NE(dialog, nullptr);
            std::vector<ImRect> buttons;
            for (const std::string& answer : kind.answers) buttons.push_back(f.ui.widget(answer).rect);
            const ImRect row = union_of(buttons);
            // If the buttons wrapped onto a second row, their union would be at least two buttons
            // high. The limit of 1.5 tells the two layouts apart and still allows for small
            // differences in height.
            EXPECT_LT(row.GetHeight(), 1.5f * buttons.front().GetHeight()) << "one row";
            const float left = row.Min.x - dialog->Pos.x;
            const float right = dialog->Pos.x + dialog->Size.x - row.Max.x;
            // The row is centred when the space to its left equals the space to its right. The
            // whole row is measured, so the buttons themselves may differ in width.
            EXPECT_NEAR(left, right, 1.0f);
        }
    }
}

}  // namespace
}  // namespace tav::ui
