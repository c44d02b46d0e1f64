// The close question: tray or quit, optionally remembered as the "close_action" setting.
#include "core/json.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/dialog_parts.h"
#include "ui/main_app/modal.h"
#include "ui/theme/context.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

// Draws the question's contents and reports which answer was clicked, while a second function acts
// on that answer once the modal has ended. Cancelling is not a returned choice: it clears
// close_question_open directly and the caller gets an empty optional. The checkbox writes straight
// into the application object, so its state lasts between frames and is read only when a choice is
// applied.
std::optional<CloseChoice> close_question(MainApp& app) {
    std::optional<CloseChoice> choice;
    dialog_heading("창을 어떻게 할까요?");
    const FontId body = ui_state().style.text_style(TextStyle::Body);
    detail::text_lines("트레이로 보내면 단축키를 계속 쓸 수 있습니다. 매크로는 웹에 자동 저장됩니다.", body,
                       palette::text, font_pixels(body), false, false);
    const char* const check_label = "다음부터 묻지 않기";
    const bool toggled = ImGui::Checkbox(check_label, &app.close_question_check);
    probe_widget("checkbox", check_label, last_item_response(toggled), app.close_question_check);
    // The widths are measured with the labels and sizes of the buttons drawn below; the two must
    // change together or the row is off centre.
    centre_answer_row({primary_button_size("트레이로", 80, 32).x, theme_button_size("종료", 32).x,
                       theme_button_size("취소", 32).x});
    if (primary_button("트레이로", 80, 32, palette::accent).clicked) {
        choice = CloseChoice{"tray", app.snapshot.dirty};
    }
    ImGui::SameLine();
    if (theme_button("종료", 32, false).clicked) choice = CloseChoice{"exit", app.snapshot.dirty};
    ImGui::SameLine();
    if (theme_button("취소", 32, false).clicked) app.close_question_open = false;
    return choice;
}

void apply_close_question(MainApp& app, const std::optional<CloseChoice>& choice, bool dismissed) {
    if (dismissed) app.close_question_open = false;
    if (!choice) return;
    app.close_question_open = false;
    // Cancelling and dismissing have returned by now, so a ticked box is stored only with a real
    // choice.
    if (app.close_question_check) set_ui_setting(app, "close_action", Json(choice->action));
    // Without an engine "tray" falls through to quit_app, which then closes the window at once.
    if (choice->action == "tray" && app.has_engine()) {
        hide_to_tray(app);
        return;
    }
    quit_app(app, true);  // saves whatever is unsaved when the quit runs
}

}  // namespace tav::ui
