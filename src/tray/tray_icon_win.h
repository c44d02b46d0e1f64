#pragma once
// The notification-area icon and its popup menu: the hidden window that owns
// them, the icon image made from painted pixels, the tooltip, and the queues
// of chosen menu items and icon events that the tray thread reads. One per
// tray thread, used only on the thread that made it.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tray/tray_menu.h"

namespace tav::tray {

// The icon's callback message and identity.
inline constexpr UINT kTrayCallback = WM_APP + 1;
inline constexpr UINT kTrayIconId = 1;

// Menu command ids: the fixed items, then one per macro entry.
enum MenuCommand : UINT { kShowId = 1, kStopId, kTurboId, kQuitId, kFirstMacroId = 100 };

class UniqueIcon {
  public:
    UniqueIcon() = default;
    explicit UniqueIcon(HICON icon) : icon_(icon) {}
    UniqueIcon(UniqueIcon&& other) noexcept : icon_(std::exchange(other.icon_, nullptr)) {}
    UniqueIcon& operator=(UniqueIcon&& other) noexcept {
        if (this != &other) {
            reset();
            icon_ = std::exchange(other.icon_, nullptr);
        }
        return *this;
    }
    UniqueIcon(const UniqueIcon&) = delete;
    UniqueIcon& operator=(const UniqueIcon&) = delete;
    ~UniqueIcon() { reset(); }
    [[nodiscard]] HICON get() const { return icon_; }
    void reset() {
        if (icon_) DestroyIcon(icon_);
        icon_ = nullptr;
    }

  private:
    HICON icon_ = nullptr;
};

// A 64 × 64 icon from straight RGBA pixels (transparent where alpha is 0).
std::expected<UniqueIcon, std::string> icon_from_rgba(const std::vector<std::uint8_t>& rgba, int width,
                                                      int height);

// The application icon with the state's dot, painted at 64 × 64.
std::expected<UniqueIcon, std::string> make_tray_icon(std::uint32_t dot_word);

struct IconEvent {
    UINT event = 0;  // WM_LBUTTONDBLCLK, WM_CONTEXTMENU, ...
    UINT icon_id = 0;
};

class TrayIcon {
  public:
    // The hidden window, the menu and the icon with the tooltip. An icon the
    // notification area refuses (no task bar yet) is not a failure: `retry_add`
    // tries again, and so does the task bar's "TaskbarCreated". Only a missing
    // window or menu fails.
    static std::expected<std::unique_ptr<TrayIcon>, std::string> create(UniqueIcon icon,
                                                                        const std::string& tooltip);
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;
    ~TrayIcon();

    // Makes the macro submenu show these names (the first eight); nothing
    // changes for the list it already shows.
    void show_names(const std::vector<std::string>& names);
    void set_icon(UniqueIcon icon);
    void set_tooltip(const std::string& text);
    void set_turbo_checked(bool checked);

    // Item ids chosen from the menu and events of the icon, oldest first.
    std::optional<std::string> take_menu_click();
    std::optional<IconEvent> take_icon_event();

    [[nodiscard]] HWND window() const { return window_; }
    [[nodiscard]] HMENU menu() const { return menu_; }
    [[nodiscard]] HMENU macro_menu() const { return macros_; }
    // The tooltip as handed to the notification area.
    [[nodiscard]] std::string tooltip() const;
    // Whether the notification area holds the icon now.
    [[nodiscard]] bool added() const { return added_; }
    // Offers the icon to the notification area again while it does not hold it.
    bool retry_add();

  private:
    TrayIcon() = default;
    static LRESULT CALLBACK wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    bool add();
    void open_menu();
    NOTIFYICONDATAW data(UINT flags) const;
    void macros_owned_by_menu();

    std::wstring class_name_;
    HINSTANCE instance_ = nullptr;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    HMENU macros_ = nullptr;
    bool macros_in_menu_ = false;  // destroyed with the root menu
    UniqueIcon icon_;
    std::wstring tooltip_;
    bool added_ = false;
    UINT taskbar_created_ = 0;
    std::vector<std::string> names_;
    std::vector<MacroEntry> entries_;
    std::deque<std::string> clicks_;
    std::deque<IconEvent> events_;
};

}  // namespace tav::tray
