/*
 * Scans the current context's windows, stopping at the first active one still hidden or
 * auto-fitting.
 */
#include "ui/shell/settling.h"

#include "ui/imgui_inc.h"

namespace tav::ui {

bool toolkit_windows_settling() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g == nullptr) return false;
    for (const ImGuiWindow* w : g->Windows) {
        // Begin counts these down, so a closed window's leftovers could keep asking for frames.
        if (!w->Active) continue;
        if (w->HiddenFramesCannotSkipItems > 0 || w->HiddenFramesCanSkipItems > 0 || w->AutoFitFramesX > 0 ||
            w->AutoFitFramesY > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace tav::ui
