#pragma once
// What the UI asks of the native window it draws into: the viewport commands (close,
// maximise, start a system move or resize, ...), its state as of this frame, the
// resize cursor, textures and repaint requests. Platform-free; the Win32 window shell
// implements it, tests use a recording fake. UI thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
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
}  // namespace viewport_command

using ViewportCommand =
    std::variant<viewport_command::Close, viewport_command::CancelClose, viewport_command::Visible,
                 viewport_command::Minimized, viewport_command::Maximized, viewport_command::Focus,
                 viewport_command::StartDrag, viewport_command::StartResize, viewport_command::Title,
                 viewport_command::Icon, viewport_command::MoveTo>;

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
};

}  // namespace tav::ui
