/*
 * Ties each Dear ImGui context to its UiState through io.UserData, so the free functions here find
 * the style, scale and viewport of whichever context is current.
 */
#include "ui/theme/context.h"

namespace tav::ui {

UiContext::UiContext(std::shared_ptr<ThemeFonts> fonts) {
    state_.fonts = fonts ? std::move(fonts) : std::make_shared<ThemeFonts>();
    imgui_ = ImGui::CreateContext(&state_.fonts->atlas);
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    // The context keeps a pointer to a member, so a UiContext has to stay at its address for life.
    io.UserData = &state_;
    io.IniFilename = nullptr;  // window geometry is the program's own business
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
}

// If this context was the current one, it is not set again, since the pointer would dangle;
// otherwise the previous one stays current.
UiContext::~UiContext() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::DestroyContext(imgui_);
    if (previous != imgui_) ImGui::SetCurrentContext(previous);
}

void UiContext::make_current() const {
    ImGui::SetCurrentContext(imgui_);
}

UiState& ui_state() {
    // GetIO needs a current context, so that is checked first.
    if (ImGui::GetCurrentContext() != nullptr) {
        if (auto* s = static_cast<UiState*>(ImGui::GetIO().UserData)) return *s;
    }
    IM_ASSERT(false && "drawing outside a UiContext");
    thread_local UiState fallback;
    return fallback;
}

void send_viewport_command(ViewportCommand command) {
    if (ViewportHost* viewport = ui_state().viewport) viewport->send(std::move(command));
}

float pixels_per_point() {
    return ui_state().pixels_per_point;
}

float design_points(float v) {
    return v * ui_state().style.design_unit();
}

float design_pixels(float v) {
    const UiState& s = ui_state();
    return v * s.style.design_unit() * s.pixels_per_point;
}

}  // namespace tav::ui
