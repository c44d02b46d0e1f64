/*
 * Registers the program for its URL protocol and macro files, and switches its start with Windows
 * on or off, all under HKEY_CURRENT_USER. Registration compares the stored open command first and
 * writes only when it differs. The autostart functions share one value under the Run key:
 * change_autostart returns error numbers, while set_autostart turns them into a message for the
 * user. Overloads without a path look up the running executable and pass it on.
 */
#include "registry/shell_integration_win.h"

#include <filesystem>
#include <system_error>

#include "core/exe_path_win.h"
#include "core/path.h"
#include "core/text.h"
#include "core/win_util_win.h"
#include "registry/registry_text.h"

namespace tav::registry {

namespace {

bool icon_file_beside(std::string_view exe_path) {
    const std::filesystem::path icon = path_from_utf8(exe_path).parent_path() / "icon.ico";
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link named icon.ico does not count as a
    // regular file; neither does a missing one.
    const auto status = std::filesystem::symlink_status(icon, ec);
    return !ec && std::filesystem::is_regular_file(status);
}

RegResult<void> write_default(HKEY parent, std::string_view subkey, std::string_view text) {
    auto key = create_subkey(parent, subkey);
    if (!key) return std::unexpected(key.error());
    return set_registry_default_string(key->get(), text);
}

std::string autostart_failure(std::uint32_t code) {
    return fmt(
        "Windows 시작 설정을 바꾸지 못했습니다. Windows 설정의 시작 앱에 tavrune가 표시되면 그곳에서 켜거나 "
        "끄세요.\n\n자동 실행을 변경하지 못했습니다: {}",
        system_message(code));
}

}  // namespace

RegResult<Registration> register_shell_integration(ShellEntry entry, std::string_view exe_path) {
    const std::string command = open_command(exe_path);
    const std::string_view name = entry == ShellEntry::UrlProtocol ? kProtocolKey : kMacroTypeKey;
    const std::string key_path = fmt("{}\\{}", kClassesRoot, name);
    const std::string command_path = fmt("{}\\shell\\open\\command", key_path);

    // A key that is missing or unreadable is no error here; it just leads to a full write.
    if (auto stored = open_hkcu_key(command_path, KEY_READ)) {
        auto text = query_registry_string(stored->get(), "");
        if (text && *text == command) return Registration::Unchanged;
    }

    auto key = create_hkcu_key(key_path);
    if (!key) return std::unexpected(key.error());
    if (entry == ShellEntry::UrlProtocol) {
        if (auto r = set_registry_default_string(key->get(), "URL:tavrune Protocol"); !r)
            return std::unexpected(r.error());
        // Windows takes a class key as a URL scheme when this value exists, even though its text
        // is empty.
        if (auto r = set_registry_string(key->get(), "URL Protocol", ""); !r)
            return std::unexpected(r.error());
    } else {
        if (auto r = set_registry_default_string(key->get(), "tavrune 매크로"); !r)
            return std::unexpected(r.error());
        // The extension's default value names the type key, which leads Windows from a .tvr file
        // to the open command.
        auto ext = create_hkcu_key(fmt("{}\\.tvr", kClassesRoot));
        if (!ext) return std::unexpected(ext.error());
        if (auto r = set_registry_default_string(ext->get(), kMacroTypeKey); !r)
            return std::unexpected(r.error());
    }
    if (auto r = write_default(key->get(), "DefaultIcon",
                               default_icon_value(exe_path, icon_file_beside(exe_path)));
        !r) {
        return std::unexpected(r.error());
    }
    // Written last on purpose: the check at the top looks only at this command, so if an earlier
    // step fails it stays outdated and the next call tries everything again.
    auto command_key = create_hkcu_key(command_path);
    if (!command_key) return std::unexpected(command_key.error());
    if (auto r = set_registry_default_string(command_key->get(), command); !r)
        return std::unexpected(r.error());
    return Registration::Written;
}

RegResult<Registration> register_shell_integration(ShellEntry entry) {
    const auto exe = running_executable_path();
    if (!exe) return std::unexpected(static_cast<std::uint32_t>(exe.error()));
    return register_shell_integration(entry, *exe);
}

RegResult<void> change_autostart(bool on, std::string_view exe_path) {
    auto key = create_subkey(HKEY_CURRENT_USER, kRunKeyPath);
    if (!key) return std::unexpected(key.error());
    if (on) return set_registry_string(key->get(), kAutostartValue, start_command(exe_path));
    // Switching off something that is already absent counts as success.
    if (auto r = delete_registry_value(key->get(), kAutostartValue); !r && r.error() != kErrorFileNotFound) {
        return std::unexpected(r.error());
    }
    return {};
}

RegResult<void> change_autostart(bool on) {
    // Switching off needs no path, so it works even when the executable's path cannot be found.
    if (!on) return change_autostart(false, "");
    const auto exe = running_executable_path();
    if (!exe) return std::unexpected(exe.error());
    return change_autostart(true, *exe);
}

// nullopt means success; otherwise the string is the message to show.
std::optional<std::string> set_autostart(bool on, std::string_view exe_path) {
    if (auto r = change_autostart(on, exe_path); !r) return autostart_failure(r.error());
    return std::nullopt;
}

std::optional<std::string> set_autostart(bool on) {
    if (auto r = change_autostart(on); !r) return autostart_failure(r.error());
    return std::nullopt;
}

// Checks only for non-empty text, so an entry pointing at another path still counts as enabled.
bool is_autostart_enabled() {
    auto key = open_run_key(KEY_READ);
    if (!key) return false;
    auto text = query_registry_string(key->get(), kAutostartValue);
    return text && !text->empty();
}

// Updates the entry after the executable has moved, without ever enabling autostart: a missing or
// empty value is left alone. True means the value was rewritten; false covers off, already current
// and failed alike.
bool refresh_autostart_command(std::string_view exe_path) {
    auto key = open_run_key(KEY_READ | KEY_SET_VALUE);
    if (!key) return false;
    auto text = query_registry_string(key->get(), kAutostartValue);
    const std::string wanted = start_command(exe_path);
    if (!text || text->empty() || *text == wanted) return false;
    return set_registry_string(key->get(), kAutostartValue, wanted).has_value();
}

}  // namespace tav::registry
