/*
 * Builds a dialog from two plain ImGui windows, a backdrop over the whole viewport and a centred
 * window above it, both raised to the front again in each frame. The ModalScope constructor
 * finishes the backdrop but leaves the dialog window begun, so widgets submitted next land inside
 * it until end() closes it and reports whether to dismiss. Raising the dialog also covers popups,
 * so raise_open_popups has to run after the dialogs in the same frame.
 */
#include "ui/main_app/modal.h"

#include <cmath>
#include <string>

#include "ui/shell/key_codes.h"
#include "ui/theme/context.h"
#include "ui/theme/fields.h"
#include "ui/theme/layout.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

constexpr ImGuiWindowFlags fixed_window = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse;

}  // namespace

// With both flags ImGui skips the id and tests whether its stack of open popups has an entry.
bool any_popup_open() {
    return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

// Both window edges are rounded in points before subtracting, then scaled back to pixels. A 500
// pixel window at one pixel per point with fraction 0.8 allows 400, so a design width of 440
// pixels comes out as 400.
float modal_content_width(float design_width, float fraction) {
    const float ppp = pixels_per_point();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float left = round_to_32th(vp->Pos.x / ppp);
    const float right = round_to_32th((vp->Pos.x + vp->Size.x) / ppp);
    const float first = design(design_width);
    const float second = fraction * (right - left) * ppp;
    return std::isnan(second) ? first : std::min(first, second);
}

ModalScope::ModalScope(const ModalSpec& spec) : topmost_(spec.topmost) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const std::string id(spec.id);

    // The backdrop: the whole window, black at alpha 100, taking every press under it.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // Begin has used these by the time it returns, so they are popped at once and don't leak into
    // the dialog.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 100));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(("##backdrop " + id).c_str(), nullptr,
                 fixed_window | ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    ImGuiWindow* backdrop = ImGui::GetCurrentWindow();
    // Raised before the dialog is, which leaves the order panels, backdrop, dialog.
    ImGui::BringWindowToDisplayFront(backdrop);
    const ImRect all = backdrop->Rect();
    const ImGuiID backdrop_id = backdrop->GetID("backdrop");
    ImGui::ItemSize(all.GetSize());
    if (ImGui::ItemAdd(all, backdrop_id)) backdrop_clicked_ = interact(all, backdrop_id).clicked;
    ImGui::End();

    // The dialog: the theme's popup frame around content of a fixed width.
    const ImGuiStyle& st = ImGui::GetStyle();
    // A dialog keeps its content off its edges as a window does, not as a menu.
    const float margin = raw(ui_state().style.spacing.window_margin);
    // The window's width includes its padding: 400 of content with a margin of 16 needs 432.
    const float outer = modal_content_width(spec.design_width, spec.fraction) + 2 * margin;
    ImGui::SetNextWindowPos(vp->Pos + vp->Size * 0.5f, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // Equal minimum and maximum pin the width, while auto-resize lets the height follow the
    // content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(outer, 0), ImVec2(outer, FLT_MAX));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, st.Colors[ImGuiCol_PopupBg]);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, st.PopupBorderSize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, st.PopupRounding);
    ImGuiWindow* existing = ImGui::FindWindowByName(id.c_str());
    // Focus is asked for only when the dialog appears; asking in every frame would pull it back
    // from a popup opened inside.
    if (existing == nullptr || !existing->WasActive) ImGui::SetNextWindowFocus();
    ImGui::Begin(id.c_str(), nullptr, fixed_window | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

bool ModalScope::end() {
    if (ended_) return dismissed_;
    ended_ = true;
    // The toolkit closes a popup on Escape before the frame is drawn, so a popup open
    // at the end of the last frame also keeps the key from the dialog.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The id and the storage belong to the current window, so this must come before End, and each
    // dialog remembers its own popups.
    const ImGuiID popup_key = ImGui::GetID("popup open");
    const bool popup_open = any_popup_open();
    const bool popup_was_open = storage->GetBool(popup_key);
    storage->SetBool(popup_key, popup_open);
    ImGui::End();
    // The key is tested last, so it is left alone while a popup has a claim to it. If Escape
    // closes a popup, popup_was_open is still true in that frame and the dialog stays; the next
    // press dismisses it.
    const bool escape = topmost_ && !popup_open && !popup_was_open && key_pressed(keys::escape, true);
    dismissed_ = backdrop_clicked_ || escape;
    return dismissed_;
}

// Closes the window when the caller never did; after an explicit end() this does nothing.
ModalScope::~ModalScope() {
    end();
}

void raise_open_popups() {
    ImGuiContext& g = *GImGui;
    // The stack runs from the outermost popup to the innermost, so nested menus end up in front of
    // their parents. An entry has no window until its popup is first begun.
    for (const ImGuiPopupData& popup : g.OpenPopupStack) {
        if (popup.Window != nullptr) ImGui::BringWindowToDisplayFront(popup.Window);
    }
}

void dialog_heading(std::string_view text) {
    label(StyledText{std::string(text), ui_state().style.text_style(TextStyle::Heading)}, palette::text);
}

void centre_answer_row(const std::vector<float>& button_widths) {
    float width = 0;
    for (const float w : button_widths) width += w;
    // The guard keeps size() - 1 from wrapping on an empty list. Widths 80 and 100 with a spacing
    // of 8 give 188.
    if (button_widths.size() > 1) {
        width += ImGui::GetStyle().ItemSpacing.x * static_cast<float>(button_widths.size() - 1);
    }
    centre_row(width);
}

// The parameter hides the function design(), hence the conversion through points.
void dialog_space(float design) {
    add_space(round_to_32th(design_points(design)) * pixels_per_point());
}

}  // namespace tav::ui
