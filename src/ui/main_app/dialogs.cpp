// The dialog host: which dialog a frame shows, the question, status and side-view
// dialogs, and what answering or dismissing them does to the application object.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/overloaded.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/main_app/dialog_parts.h"
#include "ui/main_app/modal.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/scroll_area.h"
#include "ui/theme/text.h"
#include "ui/theme/widgets.h"
#include "ui/views/side_views.h"

namespace tav::ui {

namespace {

namespace qa = question_answer;

// Shows at most one of the question, status, close and side-view dialogs in a frame, in that order
// of priority, with the update dialog drawn before it. Each dialog opens a ModalScope, draws its
// contents and calls end(), whose result tells whether the user dismissed it. An answered question
// goes to answer_front_question, which removes it and queues the reply for the engine. The status
// and side-view dialogs only update fields of the application object. The question dialog reads
// the front of the queue, so it needs a queue that is not empty.
void show_question_dialog(MainApp& app) {
    QueuedQuestion& question = app.questions.front();
    std::optional<QuestionAnswer> answer;
    ModalScope modal({"tavrune.question", 460, 0.8f, true});
    dialog_heading(question.title);
    wrapped_text(question.text, 14, palette::text, false);
    if (question.initial_input) {
        // The field fills the row up to design(560); the floor of 1 keeps the width positive when
        // almost no room is left.
        const float width = std::max(std::min(ImGui::GetContentRegionAvail().x, design(560)), 1.0f);
        themed_text_field(TextEdit{"answer", &question.input_text, {}, 0}, width);
        // Enter gives the same answer as the first button of a question with a text field.
        if (ImGui::IsKeyPressed(keys::enter, true)) answer = qa::Text{question.input_text};
    }
    // Only button 0 can be drawn as dangerous; the measuring loop and the drawing loop share this
    // test so that their sizes agree.
    const auto danger_first = [&](std::size_t i) { return i == 0 && question.danger; };
    std::vector<float> widths;
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
        const std::string& text = question.buttons[i];
        widths.push_back(danger_first(i) ? primary_button_size(text, 75, 32).x
                                         : theme_button_size(text, 32).x);
    }
    centre_answer_row(widths);
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
        const std::string& text = question.buttons[i];
        if (i > 0) ImGui::SameLine();
        // The index as ID keeps two buttons with the same label apart.
        ImGui::PushID(static_cast<int>(i));
        const Response r =
            danger_first(i) ? primary_button(text, 75, 32, palette::danger) : theme_button(text, 32, false);
        ImGui::PopID();
        if (!r.clicked) continue;
        // Cancel is recognised by its label, before the position is looked at, so it cancels even
        // as the first button.
        if (text == "취소") {
            answer = qa::Cancelled{};
        } else if (i == 0 && question.initial_input) {
            answer = qa::Text{question.input_text};
        } else {
            // The engine gets the button's position: with three buttons and no text field, a click
            // on the second gives Button{1}.
            answer = qa::Button{i};
        }
    }
    // A dismissal replaces an answer given in the same frame.
    if (modal.end()) answer = qa::Cancelled{};
    // This pops the front question, so the reference `question` dangles afterwards and must not be
    // used below.
    if (answer) answer_front_question(app, std::move(*answer));
}

void show_status_dialog(MainApp& app) {
    bool close = false;
    ModalScope modal({"tavrune.status", 360, 0.8f, true});
    dialog_heading("확인");
    wrapped_text(app.status_message.value_or(""), 14, palette::text, false);
    centre_answer_row({theme_button_size("닫기", 32).x});
    if (theme_button("닫기", 32, false).clicked) close = true;
    // end() stands first because || would skip it after a click on the button, and the modal has
    // to be ended in either case.
    if (modal.end() || close) app.status_message.reset();
}

void show_close_question(MainApp& app) {
    ModalScope modal({"tavrune.close_question", 460, 0.8f, true});
    const std::optional<CloseChoice> choice = close_question(app);
    // The modal ends before the choice is applied. Unlike in the question dialog, a choice made in
    // the same frame as a dismissal still takes effect.
    const bool dismissed = modal.end();
    apply_close_question(app, choice, dismissed);
}

// The close button in the middle of its own row.
bool close_button_row() {
    centre_answer_row({theme_button_size("닫기", 32).x});
    return theme_button("닫기", 32, false).clicked;
}

void show_side_view_dialog(MainApp& app) {
    // The view is taken out of the application object while it is drawn. Its body can then open
    // another view by setting app.side_view without overwriting the object it is being drawn from.
    ViewKind view = std::exchange(app.side_view, ViewKind{view_kind::None{}});
    const std::string title = side_view_title(view);
    ModalScope modal({title, 560, 0.78f, true});
    dialog_heading(title);
    dialog_space(8);
    const float ppp = pixels_per_point();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The window's height in points, from both edges rounded separately. With a top at 0, 900
    // pixels and 1.5 pixels per point it is 600.
    const float height = round_to_32th((vp->Pos.y + vp->Size.y) / ppp) - round_to_32th(vp->Pos.y / ppp);
    ScrollArea area{"side view"};
    // The body has the dialog's fixed width: an area that shrank to its content would
    // wrap the texts and size the fields after whatever the first frame offered, which
    // in a dialog that sizes itself is next to nothing.
    area.auto_shrink_width = false;
    // 150 points are kept back for the rest of the dialog, and the area's limit never falls below
    // 140 points. A height of 600 at 1.5 pixels per point gives 450 points, or 675 pixels.
    area.max_height = std::max(height - 150, 140.0f) * ppp;
    bool close = show_themed_scroll_area(area, [&] { return show_view(app, view); });
    dialog_space(8);
    // The button row is called on its own, not joined to `close` with ||, so it is drawn even when
    // the body has already asked to close.
    if (close_button_row()) close = true;
    const bool dismissed = modal.end();
    // A view opened by the body wins. Otherwise the current one is put back for the next frame,
    // unless it was closed or dismissed.
    if (!has_side_view(app.side_view) && !close && !dismissed) app.side_view = std::move(view);
}

}  // namespace

// There is no catch-all case, so a new kind of view does not compile until it has a title here.
// The title also serves as the first ModalScope value, where the other dialogs pass a fixed name.
std::string side_view_title(const ViewKind& view) {
    return std::visit(
        Overloaded{
            [](const view_kind::None&) { return std::string(); },
            [](const view_kind::Help&) { return std::string("사용법"); },
            [](const view_kind::About&) { return std::string("tavrune 정보"); },
            [](const view_kind::Log&) { return std::string("실행 로그"); },
            [](const view_kind::Recent&) { return std::string("최근 파일"); },
            [](const view_kind::Backups&) { return std::string("이전 저장으로 되돌리기"); },
            [](const view_kind::Preflight&) { return std::string("실행 전 점검"); },
            [](const view_kind::Schedule&) { return std::string("예약 실행"); },
            [](const view_kind::Find&) { return std::string("동작 찾기"); },
            [](const view_kind::Snippets&) { return std::string("조각"); },
            [](const view_kind::DeleteSnippet&) { return std::string("조각 삭제"); },
            [](const view_kind::TextPrompt& prompt) {
                return std::visit(
                    Overloaded{
                        [](const text_prompt::RenameMacro&) { return std::string("이름 바꾸기"); },
                        [](const text_prompt::StepMemo&) { return std::string("선택한 동작의 메모"); },
                        [](const text_prompt::SaveSnippet&) { return std::string("조각으로 저장"); },
                    },
                    prompt.purpose);
            },
            [](const view_kind::BulkRetry&) { return std::string("실패 시 재시도 일괄 변경"); },
            [](const view_kind::BulkDelay&) { return std::string("지연 시간 일괄 변경"); },
        },
        view);
}

void show_dialogs(MainApp& app) {
    // Repeats the conditions of the chain below; a dialog added there has to be added here too, or
    // the update dialog will not know that another one follows it.
    const bool second = !app.questions.empty() || app.status_message || app.close_question_open ||
                        has_side_view(app.side_view);
    if (app.update_state && !app.update_dialog_hidden) {
        // The copy stays valid for the whole dialog even if app.update_state is changed or reset
        // meanwhile.
        const UpdateUiState state = *app.update_state;
        ModalScope modal({"tavrune.update", 420, 0.8f, !second});
        update_dialog(app, state);
        // Only its own buttons close the update dialog.
        modal.end();
    }
    // A dialog that loses its turn keeps its state and appears once those before it are gone. A
    // question that arrives while the close question is open is shown first, and the close
    // question returns after the answer.
    if (!app.questions.empty()) {
        show_question_dialog(app);
    } else if (app.status_message) {
        show_status_dialog(app);
    } else if (app.close_question_open) {
        show_close_question(app);
    } else if (has_side_view(app.side_view)) {
        show_side_view_dialog(app);
    }
    raise_open_popups();
}

}  // namespace tav::ui
