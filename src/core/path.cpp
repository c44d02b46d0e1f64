/*
 * Copies text byte for byte between char and char8_t strings, because std::filesystem takes
 * char8_t as UTF-8 on every platform, while plain char follows the platform's own narrow encoding.
 */
#include "core/path.h"

namespace tav {

namespace {
std::u8string as_u8(std::string_view s) { return {s.begin(), s.end()}; }
}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(as_u8(utf8));
}

std::string path_to_utf8(const std::filesystem::path& p) {
    const std::u8string u = p.u8string();
    return {u.begin(), u.end()};
}

std::string file_name_utf8(const std::filesystem::path& p) { return path_to_utf8(p.filename()); }

}  // namespace tav
