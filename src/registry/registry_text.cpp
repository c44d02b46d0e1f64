/*
 * Turns raw registry bytes into UTF-8 and builds the command and icon strings that the registry
 * writers store, using nothing but its arguments.
 */
#include "registry/registry_text.h"

#include "core/text.h"
#include "core/utf16.h"

namespace tav::registry {

std::expected<std::string, std::uint32_t> registry_data_text(std::uint32_t type,
                                                             std::span<const std::uint8_t> data) {
    if (type != kRegSz && type != kRegExpandSz && type != kRegMultiSz)
        return std::unexpected(kErrorBadFileType);
    // An odd last byte is dropped: 5 bytes give 2 units.
    std::u16string units(data.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    // Runs after the trimming so that terminators do not become line feeds: "a\0b\0\0" ends as
    // "a\nb".
    if (type == kRegMultiSz) {
        for (char16_t& u : units) {
            if (u == u'\0') u = u'\n';
        }
    }
    return utf16_to_utf8(units);
}

std::string start_command(std::string_view exe_path) {
    return fmt("\"{}\" --tray", exe_path);
}

std::string open_command(std::string_view exe_path) {
    return fmt("\"{}\" \"%1\"", exe_path);
}

std::string default_icon_value(std::string_view exe_path, bool icon_file_beside) {
    if (!icon_file_beside) return fmt("{},0", exe_path);
    const auto sep = exe_path.find_last_of("\\/");
    // The separator is kept, so "C:\t\app.exe" gives "C:\t\icon.ico,0"; a bare file name gives
    // "icon.ico,0".
    const std::string_view folder =
        sep == std::string_view::npos ? std::string_view{} : exe_path.substr(0, sep + 1);
    return fmt("{}icon.ico,0", folder);
}

}  // namespace tav::registry
