#pragma once
// Headless frames for the UI tests: a GUI context with the theme and the real fonts
// (stand-ins under the Windows names in a temporary WINDIR), no renderer, input
// scripted through the shell's input queue over a fake clock, and a probe of what each
// shared widget showed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/path.h"
#include "core/utf16.h"
#include "ui/imgui_inc.h"
#include "ui/shell/input_queue.h"
#include "ui/shell/key_codes.h"
#include "ui/shell/viewport.h"
#include "ui/theme/context.h"
#include "ui/theme/theme.h"

namespace tav::ui::test {

namespace fs = std::filesystem;

#ifdef _WIN32
inline const char* font_source_root = "Z:/usr/share/fonts/truetype/";
#else
inline const char* font_source_root = "/usr/share/fonts/truetype/";
#endif

// The stand-ins copied under the names the theme reads.
inline const std::pair<const char*, const char*> font_stand_ins[] = {
    {"nanum/NanumGothic.ttf", "malgun.ttf"},
    {"nanum/NanumGothicBold.ttf", "malgunbd.ttf"},
    {"nanum/NanumGothicCoding.ttf", "consola.ttf"},
    {"dejavu/DejaVuSans.ttf", "seguisym.ttf"},
};

inline void set_env(const char* name, const std::string& value) {
#ifdef _WIN32
    const std::u16string n = utf8_to_utf16(name);
    const std::u16string v = utf8_to_utf16(value);
    _wputenv_s(reinterpret_cast<const wchar_t*>(n.c_str()), reinterpret_cast<const wchar_t*>(v.c_str()));
#else
    setenv(name, value.c_str(), 1);
#endif
}

// Removes a variable (on Windows an empty value removes it).
inline void unset_env(const char* name) {
#ifdef _WIN32
    set_env(name, "");
#else
    unsetenv(name);
#endif
}

// A temporary Windows folder with the stand-in fonts; made once per process.
inline const fs::path& fake_windir() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() /
                           path_from_utf8("tav-ui-글꼴-" + std::to_string(std::random_device{}()));
        fs::create_directories(d / "Fonts");
        for (const auto& [from, to] : font_stand_ins) {
            fs::copy_file(path_from_utf8(std::string(font_source_root) + from), d / "Fonts" / to,
                          fs::copy_options::overwrite_existing);
        }
        return d;
    }();
    return dir;
}

inline void use_fake_windir() {
    set_env("WINDIR", path_to_utf8(fake_windir()));
}

// Baking the Hangul atlas takes a while; contexts of one font size share it.
inline std::shared_ptr<ThemeFonts> shared_fonts(int font_size) {
    static std::map<int, std::shared_ptr<ThemeFonts>> cache;
    auto& f = cache[font_size];
    if (!f) f = std::make_shared<ThemeFonts>();
    return f;
}

class FakeViewport : public ViewportHost {
  public:
    bool is_maximized = false;
    bool is_minimized = false;
    bool wants_close = false;
    std::optional<ImVec2> inner;  // the client area it reports, in points; none: unknown
    std::vector<ViewportCommand> commands;
    std::optional<ResizeDirection> cursor;
    int textures = 0;
    int repaints = 0;
    std::vector<ImTextureID> released;

    bool maximized() const override { return is_maximized; }
    bool minimized() const override { return is_minimized; }
    bool close_requested() const override { return wants_close; }
    std::optional<ImVec2> inner_size() const override { return inner; }
    void send(ViewportCommand c) override { commands.push_back(std::move(c)); }
    void set_resize_cursor(ResizeDirection d) override { cursor = d; }
    ImTextureID upload_texture(const IconImage&) override {
        ++textures;
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x1000 + textures));
    }
    void release_texture(ImTextureID texture) override { released.push_back(texture); }
    void request_repaint() override { ++repaints; }
    void request_repaint_after(std::chrono::milliseconds) override { ++repaints; }
    // A secondary window draws in the same context, into this host.
    std::vector<SecondaryWindowOptions> secondaries_shown;
    std::vector<std::pair<std::string, ViewportCommand>> secondary_commands;
    bool secondaries_fail = false;  // as when the system cannot create a window
    bool show_secondary(const SecondaryWindowOptions& options, const SecondaryBody& body) override {
        if (secondaries_fail) return false;
        secondaries_shown.push_back(options);
        body(*this);
        return true;
    }
    void send_to_secondary(std::string_view id, const ViewportCommand& command) override {
        secondary_commands.emplace_back(std::string(id), command);
    }

    template <class T>
    std::vector<T> sent() const {
        std::vector<T> out;
        for (const auto& c : commands) {
            if (const T* t = std::get_if<T>(&c)) out.push_back(*t);
        }
        return out;
    }
};

class HeadlessUi {
  public:
    explicit HeadlessUi(int font_size = 10, ImVec2 display = ImVec2(1000, 700))
        : context(shared_fonts(font_size)) {
        use_fake_windir();
        install_theme(context, font_size);
        UiState& s = context.state();
        s.probe = &probe;
        s.viewport = &viewport;
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display;
        io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
        io.GetClipboardTextFn = [](void* user) { return static_cast<HeadlessUi*>(user)->clipboard.c_str(); };
        io.SetClipboardTextFn = [](void* user, const char* text) {
            static_cast<HeadlessUi*>(user)->clipboard = text;
        };
        io.ClipboardUserData = this;
        keys::install_key_map(io);
    }

    UiContext context;
    WidgetProbe probe;
    FakeViewport viewport;
    InputQueue input;
    std::string clipboard;
    std::function<void()> draw = [] {};
    int frames = 0;
    float frame_seconds = 1.0f / 60.0f;  // each frame's step on the fake clock

    // One frame: the next share of queued input, `frame_seconds` on the fake clock, `draw`
    // inside a window covering the display.
    void frame() {
        context.make_current();
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = frame_seconds;
        input.apply_frame(io);
        ImGui::NewFrame();
        probe.clear();
        viewport.cursor.reset();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin(
            "test-window", nullptr,
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
        apply_pending_focus();
        draw();
        ImGui::End();
        ImGui::Render();
        ++frames;
    }

    // Frames until the queued input is used up, then `extra` more.
    void settle(int extra = 2) {
        do {
            frame();
        } while (!input.empty());
        for (int i = 0; i < extra; ++i) frame();
    }

    void move(ImVec2 p) { input.push(input_event::PointerMoved{p.x, p.y}); }
    void press(int button = 0) { input.push(input_event::Button{button, true}); }
    void release(int button = 0) { input.push(input_event::Button{button, false}); }
    void key_down(int key) { input.push(input_event::Key{key, true}); }
    void key_up(int key) { input.push(input_event::Key{key, false}); }
    void tap(int key) {
        key_down(key);
        key_up(key);
    }
    void type(std::string_view utf8) {
        for (char16_t u : utf8_to_utf16(utf8)) input.push(input_event::Text{u});
    }

    // The probe record of a widget named `label` in the last frame; fails the test when
    // there is none.
    const WidgetRecord& widget(std::string_view label) const {
        const WidgetRecord* r = probe.find(label);
        if (r == nullptr) {
            ADD_FAILURE() << "no widget named \"" << label << "\"";
            static const WidgetRecord none;
            return none;
        }
        return *r;
    }

    // Moves onto the widget, presses and releases the primary button, and settles.
    void click(std::string_view label) {
        const ImVec2 c = widget(label).rect.GetCenter();
        move(c);
        press();
        release();
        settle();
    }

    void double_click_at(ImVec2 p) {
        move(p);
        press();
        release();
        press();
        release();
        settle();
    }

    // Gives the widget keyboard focus as keyboard navigation would (ring shown).
    void focus(std::string_view label) {
        const ImGuiID id = widget(label).id;
        pending_focus_ = id;
        settle(1);
    }

    // Vertices of the last frame's draw data in exactly this colour, anywhere or inside
    // `within` (a glyph of text is four).
    int vertices_in(Color c, std::optional<ImRect> within = std::nullopt) const {
        const ImDrawData* dd = ImGui::GetDrawData();
        int n = 0;
        if (dd == nullptr) return 0;
        for (int i = 0; i < dd->CmdListsCount; ++i) {
            for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer) {
                if (within && !within->Contains(v.pos)) continue;
                if ((v.col & 0x00FFFFFFu) == (c.packed() & 0x00FFFFFFu) && (v.col >> 24) != 0) ++n;
            }
        }
        return n;
    }

  private:
    // Applies a pending focus inside the frame (SetFocusID needs the window).
    void apply_pending_focus() {
        if (pending_focus_ == 0) return;
        ImGui::SetFocusID(pending_focus_, ImGui::GetCurrentWindow());
        GImGui->NavDisableHighlight = false;
        pending_focus_ = 0;
    }

    ImGuiID pending_focus_ = 0;
};

}  // namespace tav::ui::test
