#pragma once
// The program's three registry entries under HKEY_CURRENT_USER: the start-with-Windows
// value, the tavrune: URL protocol and the macro file type. Window's thread (start-up's
// main thread before the window exists).
#include <optional>
#include <string>
#include <string_view>

#include "registry/registry_win.h"

namespace tav::registry {

enum class ShellEntry { UrlProtocol, MacroFileType };
enum class Registration { Unchanged, Written };

// Writes the entry unless its stored open command already equals the current one.
// The first failing step's error stops it; entries written before it stay.
RegResult<Registration> register_shell_integration(ShellEntry entry);
RegResult<Registration> register_shell_integration(ShellEntry entry, std::string_view exe_path);

// Writes or removes the Run value; the system's error code when it cannot.
RegResult<void> change_autostart(bool on);
RegResult<void> change_autostart(bool on, std::string_view exe_path);

// Writes or removes the Run value; none on success, else the two-part text for the user.
std::optional<std::string> set_autostart(bool on);
std::optional<std::string> set_autostart(bool on, std::string_view exe_path);

// The Run value is there as non-empty text; every failure reads as off.
bool is_autostart_enabled();

// A Run value that starts another path than this executable (the program moved, or
// the value came over from the earlier name) is rewritten to this one's start
// command, so the switch never shows on while nothing would start. An absent or
// empty value is left as it is. True when it was rewritten.
bool refresh_autostart_command(std::string_view exe_path);

}  // namespace tav::registry
