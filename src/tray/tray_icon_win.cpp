/*
 * Builds icons from RGBA pixels and runs one notification-area icon with its popup menu, backed by
 * a hidden window. TrayIcon::create makes the menus, the window class and the window, and only
 * then offers the icon, because the area needs a window to send events to. Window messages enter
 * through wndproc, and handle() either opens the menu or puts item ids and icon events in queues
 * that the owner empties with the take_ methods. The added_ flag records whether the area accepted
 * the icon and decides whether the setters call the shell at once.
 */
#include "tray/tray_icon_win.h"

#include <shellapi.h>

#include <cwchar>

#include "core/win_util_win.h"
#include "ui/theme/window_icon.h"

namespace tav::tray {

namespace {

constexpr int kTrayIconSize = 64;

std::string last_error_text() {
    // Must run before any other Windows call on this thread, since that call could replace the
    // error code.
    return system_error_text(GetLastError());
}

// The tooltip within the notification area's 128 units, never splitting a
// surrogate pair.
std::wstring fit_tip(std::wstring tip) {
    // One of the 128 units stays free for the terminating null.
    constexpr std::size_t room = 127;
    if (tip.size() <= room) return tip;
    std::size_t cut = room;
    // With 130 units and a high surrogate at index 126, the cut moves from 127 to 126, so the
    // whole pair is dropped.
    if (tip[cut - 1] >= 0xD800 && tip[cut - 1] <= 0xDBFF) --cut;
    tip.resize(cut);
    return tip;
}

}  // namespace

// Converts the pixels into the two bitmaps CreateIcon takes: 32-bit colour in BGRA order and a
// 1-bit mask. Any positive size works as long as the buffer holds exactly width × height × 4
// bytes.
std::expected<UniqueIcon, std::string> icon_from_rgba(const std::vector<std::uint8_t>& rgba, int width,
                                                      int height) {
    // The sign checks come first, because a negative side cast to size_t would become huge. The
    // exact length keeps the indexing below within rgba.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4) {
        return std::unexpected(std::string("아이콘 그림의 크기가 맞지 않습니다."));
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> colour(count * 4);
    // A width of 64 gives 8 bytes a row, and a width of 17 is rounded up to 4.
    const std::size_t mask_row = ((static_cast<std::size_t>(width) + 15) / 16) * 2;  // WORD-aligned rows
    std::vector<std::uint8_t> mask(mask_row * height, 0);
    for (std::size_t i = 0; i < count; ++i) {
        colour[i * 4] = rgba[i * 4 + 2];
        colour[i * 4 + 1] = rgba[i * 4 + 1];
        colour[i * 4 + 2] = rgba[i * 4];
        colour[i * 4 + 3] = rgba[i * 4 + 3];
        // A set mask bit marks a fully transparent pixel; partly transparent ones keep a clear bit
        // and rely on their alpha byte.
        if (rgba[i * 4 + 3] == 0) {
            const std::size_t x = i % width, y = i / width;
            // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1 of its row.
            mask[y * mask_row + x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        }
    }
    const HICON icon =
        CreateIcon(GetModuleHandleW(nullptr), width, height, 1, 32, mask.data(), colour.data());
    if (!icon) return std::unexpected("트레이 아이콘을 만들 수 없습니다: " + last_error_text());
    return UniqueIcon(icon);
}

std::expected<UniqueIcon, std::string> make_tray_icon(std::uint32_t dot_word) {
    std::vector<std::uint8_t> pixels;
    if (const ui::AppIconPainter paint = ui::app_icon_painter()) {
        ui::IconImage image = paint(kTrayIconSize, dot_word);
        // Compares the sides and not only the byte count: a 32 × 128 picture has as many bytes as
        // a 64 × 64 one and would pass the check in icon_from_rgba with its rows mixed up.
        if (image.width != kTrayIconSize || image.height != kTrayIconSize) {
            return std::unexpected(std::string("아이콘 그림의 크기가 맞지 않습니다."));
        }
        pixels = std::move(image.rgba);
    } else {
        // No painter in this build: the same clear picture the window gets.
        pixels.assign(std::size_t{kTrayIconSize} * kTrayIconSize * 4, 0);
    }
    return icon_from_rgba(pixels, kTrayIconSize, kTrayIconSize);
}

std::expected<std::unique_ptr<TrayIcon>, std::string> TrayIcon::create(UniqueIcon icon,
                                                                       const std::string& tooltip) {
    // An early return below destroys the half-built object, so the destructor has to cope with
    // members that are still null. The constructor is private, which rules out make_unique.
    std::unique_ptr<TrayIcon> tray(new TrayIcon());
    tray->icon_ = std::move(icon);
    tray->tooltip_ = fit_tip(to_wide(tooltip));
    tray->instance_ = GetModuleHandleW(nullptr);
    // The thread id keeps the class names of trays on different threads apart, as a class can be
    // registered only once per module: thread 1234 gets "tavrune.Tray.1234".
    tray->class_name_ = L"tavrune.Tray." + std::to_wstring(GetCurrentThreadId());

    tray->menu_ = CreatePopupMenu();
    tray->macros_ = CreatePopupMenu();
    if (!tray->menu_ || !tray->macros_)
        return std::unexpected("트레이 메뉴를 만들 수 없습니다: " + last_error_text());
    const HMENU root = tray->menu_;
    bool ok = AppendMenuW(root, MF_STRING, kShowId, L"창 열기") &&
              AppendMenuW(root, MF_POPUP, reinterpret_cast<UINT_PTR>(tray->macros_), L"실행할 매크로");
    // Recorded right after the submenu is attached, even if a later append fails, so that the
    // destructor does not destroy the submenu a second time.
    if (ok) tray->macros_owned_by_menu();
    ok = ok && AppendMenuW(root, MF_STRING, kStopId, L"중지") &&
         AppendMenuW(root, MF_STRING | MF_UNCHECKED, kTurboId, L"연타") &&
         AppendMenuW(root, MF_SEPARATOR, 0, nullptr) && AppendMenuW(root, MF_STRING, kQuitId, L"종료");
    if (!ok) return std::unexpected("트레이 메뉴를 만들 수 없습니다: " + last_error_text());
    // Position 1 is the macro submenu, grayed while it is empty. show_names uses the same
    // position, so an item inserted above it means changing both places.
    EnableMenuItem(root, 1, MF_BYPOSITION | MF_GRAYED);

    WNDCLASSW cls{};
    cls.lpfnWndProc = &TrayIcon::wndproc;
    cls.hInstance = tray->instance_;
    cls.lpszClassName = tray->class_name_.c_str();
    if (!RegisterClassW(&cls)) return std::unexpected("트레이 창을 만들 수 없습니다: " + last_error_text());
    // A hidden top-level window, not a message-only one: only top-level
    // windows hear that the task bar was made again.
    tray->window_ = CreateWindowExW(0, tray->class_name_.c_str(), L"tavrune", WS_POPUP, 0, 0, 0, 0, nullptr,
                                    nullptr, tray->instance_, tray.get());
    if (!tray->window_) return std::unexpected("트레이 창을 만들 수 없습니다: " + last_error_text());
    tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    tray->add();
    return tray;
}

void TrayIcon::macros_owned_by_menu() {
    macros_in_menu_ = true;
}

// The order matters: the icon is removed while its window still exists, and the class can be
// unregistered only after its window is gone. icon_ is a member and so outlives all of these
// calls.
TrayIcon::~TrayIcon() {
    if (added_) {
        NOTIFYICONDATAW nid = data(0);
        Shell_NotifyIconW(NIM_DELETE, &nid);
    }
    if (window_) DestroyWindow(window_);
    if (!class_name_.empty()) UnregisterClassW(class_name_.c_str(), instance_);
    if (menu_) DestroyMenu(menu_);  // the macro submenu goes with it
    if (macros_ && !macros_in_menu_) DestroyMenu(macros_);
}

// Fills in every field on each call; flags tells the shell which of them to read.
NOTIFYICONDATAW TrayIcon::data(UINT flags) const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = window_;
    nid.uID = kTrayIconId;
    nid.uFlags = flags;
    nid.uCallbackMessage = kTrayCallback;
    nid.hIcon = icon_.get();
    // wcsncpy writes no terminator when the text fills the whole count, but the zeroed structure
    // already holds one in the last unit.
    std::wcsncpy(nid.szTip, tooltip_.c_str(), std::size(nid.szTip) - 1);
    return nid;
}

bool TrayIcon::add() {
    NOTIFYICONDATAW nid = data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    // The notification area refuses to add an icon it still holds (a
    // "TaskbarCreated" that did not lose it): setting it then brings it up to date.
    added_ = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &nid) != FALSE;
    if (added_) {
        // Needed after each add: without version 4 the callback would not carry the event and icon
        // id in the layout that handle() unpacks.
        nid.uVersion = NOTIFYICON_VERSION_4;
        Shell_NotifyIconW(NIM_SETVERSION, &nid);
    }
    return added_;
}

bool TrayIcon::retry_add() {
    return added_ || add();
}

// Compares only the names that fit in the submenu, so a change to the ninth name rebuilds nothing.
// Otherwise all items are replaced and entries_ is refilled in step with the command ids.
void TrayIcon::show_names(const std::vector<std::string>& names) {
    std::vector<std::string> shown = shown_names(names);
    if (shown == names_) return;
    // Deletes from the top until nothing is left; the break prevents an endless loop if an item
    // cannot be deleted.
    while (GetMenuItemCount(macros_) > 0) {
        if (!DeleteMenu(macros_, 0, MF_BYPOSITION)) break;
    }
    entries_.clear();
    for (const MacroEntry& entry : macro_entries(shown)) {
        // Ids follow the position in entries_: the first macro gets 100, the eighth 107. handle()
        // reverses this by subtraction.
        const UINT id = kFirstMacroId + static_cast<UINT>(entries_.size());
        if (AppendMenuW(macros_, MF_STRING, id, to_wide(entry.label).c_str())) {
            entries_.push_back(entry);
        } else {
            entries_.push_back(MacroEntry{});  // keeps the ids in step with the list
        }
    }
    EnableMenuItem(menu_, 1, MF_BYPOSITION | (shown.empty() ? MF_GRAYED : MF_ENABLED));
    // Stored last, so if an allocation throws midway, the next call with the same list still
    // differs from names_ and rebuilds the menu.
    names_ = std::move(shown);
}

void TrayIcon::set_icon(UniqueIcon icon) {
    icon_ = std::move(icon);
    // While the area does not hold the icon, storing it is enough, because add() sends the current
    // icon and tooltip.
    if (!added_) return;
    NOTIFYICONDATAW nid = data(NIF_ICON);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void TrayIcon::set_tooltip(const std::string& text) {
    tooltip_ = fit_tip(to_wide(text));
    if (!added_) return;
    // Under version 4 the standard tooltip appears only with NIF_SHOWTIP, so the flag goes along
    // with every new text.
    NOTIFYICONDATAW nid = data(NIF_TIP | NIF_SHOWTIP);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

std::string TrayIcon::tooltip() const {
    return from_wide(tooltip_);
}

// Choosing the item does not flip its mark; handle() only queues "turbo", and the mark changes
// when this is called.
void TrayIcon::set_turbo_checked(bool checked) {
    CheckMenuItem(menu_, kTurboId, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

std::optional<std::string> TrayIcon::take_menu_click() {
    if (clicks_.empty()) return std::nullopt;
    std::string id = std::move(clicks_.front());
    clicks_.pop_front();
    return id;
}

std::optional<IconEvent> TrayIcon::take_icon_event() {
    if (events_.empty()) return std::nullopt;
    const IconEvent event = events_.front();
    events_.pop_front();
    return event;
}

void TrayIcon::open_menu() {
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window_);
    // Blocks in its own message loop until the menu closes. The choice is not returned here but
    // arrives as WM_COMMAND at window_.
    TrackPopupMenuEx(menu_, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, window_, nullptr);
    // An empty message that gives the window a turn after the menu; without it a menu opened again
    // soon after may vanish at once.
    PostMessageW(window_, WM_NULL, 0, 0);
}

LRESULT CALLBACK TrayIcon::wndproc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // window_ is set only after CreateWindowExW returns, so messages sent during creation go to
    // DefWindowProcW, whose answer to WM_NCCREATE lets the creation continue.
    if (self && self->window_ == window) {
        try {
            return self->handle(message, wparam, lparam);
        } catch (...) {
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT TrayIcon::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kTrayCallback) {
        // Version 4: the event in the low word, the icon's id in the high word.
        const IconEvent event{LOWORD(lparam), HIWORD(lparam)};
        if (event.event == WM_CONTEXTMENU && event.icon_id == kTrayIconId) {
            open_menu();
        } else {
            events_.push_back(event);
        }
        return 0;
    }
    // A zero high word marks a menu choice, as opposed to an accelerator or a control's
    // notification.
    if (message == WM_COMMAND && HIWORD(wparam) == 0) {
        const UINT id = LOWORD(wparam);
        switch (id) {
            case kShowId:
                clicks_.emplace_back("show");
                break;
            case kStopId:
                clicks_.emplace_back("stop");
                break;
            case kTurboId:
                clicks_.emplace_back("turbo");
                break;
            case kQuitId:
                clicks_.emplace_back("quit");
                break;
            default:
                // The lower bound is tested first so the unsigned subtraction cannot wrap: id 103
                // picks entries_[3], and an id past the list is ignored.
                if (id >= kFirstMacroId && id - kFirstMacroId < entries_.size()) {
                    clicks_.push_back(entries_[id - kFirstMacroId].id);
                }
                break;
        }
        return 0;
    }
    // The zero test matters because a failed registration leaves 0, which equals the WM_NULL that
    // open_menu posts.
    if (taskbar_created_ != 0 && message == taskbar_created_) {
        // Explorer started again (or for the first time): the icon may have been lost with it.
        add();
        return 0;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace tav::tray
