#pragma once
// One GUI context of a window together with what the theme keeps beside it: the live
// style, preferences, the shared font atlas, the viewport host and an optional widget
// probe. UI thread of the window that owns the context.
#include <bitset>
#include <memory>
#include <vector>

#include "ui/imgui_inc.h"
#include "ui/shell/viewport.h"
#include "ui/theme/fonts.h"
#include "ui/theme/probe.h"
#include "ui/theme/style.h"

namespace tav::ui {

struct ContextPreferences {
    bool dark_theme = false;      // the native window shows its dark variant
    bool embed_viewports = true;  // false: a window the UI opens is a native window of its own
};

struct UiState {
    Style style;  // in points; scopes change it and put it back
    ContextPreferences preferences;
    int font_size = 10;          // as given to install_theme
    float pixels_per_point = 1;  // the monitor's scale, on top of the theme's
    std::shared_ptr<ThemeFonts> fonts;
    ViewportHost* viewport = nullptr;
    WidgetProbe* probe = nullptr;

    struct PushedFont {
        ImFont* font;
        float scale;
    };
    std::vector<PushedFont> font_stack;  // fonts pushed by FontScope, innermost last
    ImGuiID selected_text = 0;           // the selectable label holding the text selection
    int consumed_frame = -1;             // frame whose key presses consumed_keys lists
    std::bitset<512> consumed_keys;
};

class UiContext {
  public:
    // Contexts may share one atlas (tests bake it once); by default each has its own.
    explicit UiContext(std::shared_ptr<ThemeFonts> fonts = nullptr);
    ~UiContext();
    UiContext(const UiContext&) = delete;
    UiContext& operator=(const UiContext&) = delete;

    [[nodiscard]] ImGuiContext* imgui() const { return imgui_; }
    [[nodiscard]] UiState& state() { return state_; }
    void make_current() const;

  private:
    UiState state_;
    ImGuiContext* imgui_ = nullptr;
};

// The state beside the current GUI context. Every context the program draws with is a
// UiContext; a bare one gets a default state so drawing never dereferences null.
UiState& ui_state();

// The current context's style.
inline const Style& style() {
    return ui_state().style;
}

// Sends a command to the window the current context draws into; nothing without one.
void send_viewport_command(ViewportCommand command);

// Pixels per point of the current context; points and pixels of design points.
float pixels_per_point();
float design_points(float v);
float design_pixels(float v);

}  // namespace tav::ui
