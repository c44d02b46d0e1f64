/*
 * Copies an environment variable out as a string, going through the wide CRT call and a UTF-16
 * conversion on Windows.
 */
#include "core/env.h"

#include <cstdlib>
#include <cstring>

#include "core/utf16.h"

namespace tav {

std::optional<std::string> env_utf8(const char* name) {
#ifdef _WIN32
    // Widens char by char, which suits ASCII names.
    std::wstring wide(name, name + std::strlen(name));
    const wchar_t* v = _wgetenv(wide.c_str());
    if (v == nullptr) return std::nullopt;
    std::u16string u(v, v + std::wcslen(v));
    return utf16_to_utf8(u);
#else
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
#endif
}

}  // namespace tav
