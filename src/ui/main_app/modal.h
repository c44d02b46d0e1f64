#pragma once
// The main window's modal form: a window centred over a darkened backdrop that takes
// every click outside the dialog, drawn above the panels and below the popups opened
// from inside it. Main thread, inside the frame.
#include <string_view>
#include <vector>

#include "ui/imgui_inc.h"

namespace tav::ui {

struct ModalSpec {
    std::string_view id;     // stable identity of the dialog
    float design_width = 0;  // the content width: min(design_width, fraction × window width)
    float fraction = 0.8f;
    bool topmost = true;  // Escape belongs to it
};

// Opens the backdrop and the dialog window; the content follows until end_modal.
// Clicks on the backdrop and Escape (when topmost, with no popup open) become a
// dismiss request, which end_modal returns.
class ModalScope {
  public:
    explicit ModalScope(const ModalSpec& spec);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

    // A dismiss request in this frame; ends the dialog window on its first call.
    bool end();

  private:
    bool backdrop_clicked_ = false;
    bool topmost_ = true;
    bool ended_ = false;
    bool dismissed_ = false;
};

// The content width of a dialog in pixels: min(Body × w / 14, f × window width), the
// window width taken at 1/32 point; the first when the second is not a number.
float modal_content_width(float design_width, float fraction);

// Any popup or menu open in the current context, at any level.
bool any_popup_open();

// Puts every open popup back above the dialogs, which are raised each frame.
void raise_open_popups();

// A heading in the theme's Heading style.
void dialog_heading(std::string_view text);

// Puts the dialog's answer row (buttons of these pixel widths on one line, spaced as
// the toolkit spaces a line) in the middle of the dialog, as the step editors' OK and
// Cancel are.
void centre_answer_row(const std::vector<float>& button_widths);

// A vertical space of `design` points rounded to 1/32 point.
void dialog_space(float design);

}  // namespace tav::ui
