#pragma once
// The texts of the program's registry entries and the reading of a registry value as
// text, free of the registry itself so they are tested anywhere. Pure, any thread.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace tav::registry {

// Registry value types and the error numbers the readers report (Win32's own values).
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kFirstUnknownType = 12;
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorBadFileType = 222;

inline constexpr std::string_view kRunKeyPath = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kClassesRoot = "Software\\Classes";
inline constexpr std::string_view kAutostartValue = "tavrune";
inline constexpr std::string_view kProtocolKey = "tavrune";
inline constexpr std::string_view kMacroTypeKey = "tavrune.macro";

// A value's raw data as text: REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ as UTF-16 (an
// unpaired surrogate becomes U+FFFD), trailing zeros removed, the remaining zeros of
// REG_MULTI_SZ as line feeds; any other type fails with kErrorBadFileType.
std::expected<std::string, std::uint32_t> registry_data_text(std::uint32_t type,
                                                             std::span<const std::uint8_t> data);

// "\"PATH\" --tray": what the Run value starts.
std::string start_command(std::string_view exe_path);

// "\"PATH\" \"%1\"": the shell's command for a link or a macro file.
std::string open_command(std::string_view exe_path);

// "PATH,0" with "icon.ico" beside the executable when that is a regular file, else the
// executable itself.
std::string default_icon_value(std::string_view exe_path, bool icon_file_beside);

}  // namespace tav::registry
