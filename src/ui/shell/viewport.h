#pragma once
// What the UI asks of the native window it draws into: the viewport commands (close,
// maximise, start a system move or resize, ...), its state as of this frame, the
// resize cursor, textures and repaint requests. Platform-free; the Win32 window shell
// implements it, tests use a recording fake. UI thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/imgui_inc.h"

namespace tav::ui {

enum class ResizeDirection { North, NorthEast, East, SouthEast, South, SouthWest, West, NorthWest };

// Pixels of an image, rows top to bottom, red, green, blue, alpha (straight alpha).
struct IconImage {
    std::vector<std::uint8_t> rgba;
    int width = 0;
    int height = 0;
};

namespace viewport_command {
struct Close {};
struct CancelClose {};
struct Visible {
    bool value;
};
struct Minimized {
    bool value;
};
struct Maximized {
    bool value;
};
struct Focus {};
struct StartDrag {};  // a system window move, following the held primary button
struct StartResize {
    ResizeDirection direction;
};
struct Title {
    std::string text;
};
struct Icon {
    std::shared_ptr<const IconImage> image;
};
struct MoveTo {  // the outer top-left corner, in screen pixels
    ImVec2 outer_top_left;
};
struct InnerSize {  // the client area, in points
    ImVec2 size;
};
struct MinInnerSize {  // the smallest client area the user can size it to, in points
    ImVec2 size;
};
}  // namespace viewport_command

using ViewportCommand =
    std::variant<viewport_command::Close, viewport_command::CancelClose, viewport_command::Visible,
                 viewport_command::Minimized, viewport_command::Maximized, viewport_command::Focus,
                 viewport_command::StartDrag, viewport_command::StartResize, viewport_command::Title,
                 viewport_command::Icon, viewport_command::MoveTo, viewport_command::InnerSize,
                 viewport_command::MinInnerSize>;

// A secondary native window of a window, modal to it: the owner stays disabled while
// the secondary is open. It has its own GUI context that draws from the owner's font
// atlas, and is drawn only from inside the owner's frame, by show_secondary.
struct SecondaryWindowOptions {
    std::string id;     // its fixed identity: the same every frame while it is open
    std::string title;  // changed on the native window when it differs
    ImVec2 inner_size;  // client area in points when it opens
    ImVec2 min_inner_size;
    bool resizable = true;  // a sizing border; never a maximise button
};

class ViewportHost;
using SecondaryBody = std::function<void(ViewportHost& window)>;

class ViewportHost {
  public:
    virtual ~ViewportHost() = default;

    // State as of the start of the frame being drawn.
    [[nodiscard]] virtual bool maximized() const = 0;
    [[nodiscard]] virtual bool minimized() const = 0;
    // The user asked to close the window (Alt+F4, the taskbar); unless the frame sends
    // CancelClose the window closes after it.
    [[nodiscard]] virtual bool close_requested() const = 0;

    // Commands run in order once the frame has been drawn, never in the middle of it.
    virtual void send(ViewportCommand command) = 0;
    // The pointer shows this resize cursor for the rest of the frame, over the toolkit's.
    virtual void set_resize_cursor(ResizeDirection direction) = 0;
    // Where the window is, in the units the shell takes back when it opens one: the
    // outer top-left corner in screen pixels and the client area's size in points.
    // None when not known.
    [[nodiscard]] virtual std::optional<ImVec2> outer_top_left() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<ImVec2> inner_size() const { return std::nullopt; }
    // The outer rectangle, and the work area of the monitor the window is on, in screen
    // pixels. None when not known.
    [[nodiscard]] virtual std::optional<ImRect> outer_rect() const { return std::nullopt; }
    [[nodiscard]] virtual std::optional<ImRect> monitor_work_area() const { return std::nullopt; }

    // A renderer texture holding `image`, owned by the window; null when none can be made.
    virtual ImTextureID upload_texture(const IconImage& image) = 0;
    // Gives back a texture of upload_texture that is no longer drawn; shells that keep
    // their textures until the window closes may ignore it.
    virtual void release_texture(ImTextureID /*texture*/) {}
    // Another frame soon (from the UI thread; other threads use the shell's handle).
    virtual void request_repaint() = 0;
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;

    // The size of the monitor the window is on, in points; none when not known.
    [[nodiscard]] virtual std::optional<ImVec2> monitor_size() const { return std::nullopt; }
    // The native window (an HWND on Windows), e.g. as the owner of a file dialog.
    [[nodiscard]] virtual void* native_handle() const { return nullptr; }

    // Secondary windows, called on the owner's thread inside its frame. show_secondary
    // opens the window `options.id` at its first call and, while it is visible, draws
    // one frame of it at once: `body` runs with the secondary's GUI context current and
    // gets the secondary as its host (commands it sends go to the secondary); the
    // owner's context is current again afterwards. A hidden secondary is kept but not
    // drawn. A visible secondary that is not shown during one of the owner's frames, or
    // that was sent Close (or closed by the user and not cancelled), is destroyed after
    // that frame and the owner is enabled again. False when no secondary can be shown.
    virtual bool show_secondary(const SecondaryWindowOptions& /*options*/, const SecondaryBody& /*body*/) {
        return false;
    }
    // A command to an open secondary by its identity, run at once (outside its frame);
    // nothing when it is not open.
    virtual void send_to_secondary(std::string_view /*id*/, const ViewportCommand& /*command*/) {}
    [[nodiscard]] virtual bool secondary_open(std::string_view /*id*/) const { return false; }
};

}  // namespace tav::ui
