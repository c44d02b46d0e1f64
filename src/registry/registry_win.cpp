/*
 * Wraps the Win32 registry calls, converting UTF-8 arguments to UTF-16 and returning each failure
 * as its error number. Opening or creating yields a RegKey that closes itself, and its raw handle
 * is what the value functions take. Strings read back are decoded by registry_data_text.
 */
#include "registry/registry_win.h"

#include <vector>

#include "core/win_util_win.h"
#include "registry/registry_text.h"

namespace tav::registry {

namespace {

constexpr DWORD kFirstReadBytes = 2048;

// An existing key is opened with its values intact, so callers need not check for it first.
RegResult<RegKey> create_under(HKEY parent, std::string_view path) {
    HKEY key = nullptr;
    const LONG r = RegCreateKeyExW(parent, to_wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(r));
    return RegKey(key);
}

}  // namespace

RegResult<RegKey> open_hkcu_key(std::string_view path, REGSAM access) {
    HKEY key = nullptr;
    const LONG r = RegOpenKeyExW(HKEY_CURRENT_USER, to_wide(path).c_str(), 0, access, &key);
    if (r != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(r));
    return RegKey(key);
}

RegResult<RegKey> open_run_key(REGSAM access) {
    return open_hkcu_key(kRunKeyPath, access);
}

RegResult<RegKey> create_hkcu_key(std::string_view path) {
    return create_under(HKEY_CURRENT_USER, path);
}

RegResult<RegKey> create_subkey(HKEY parent, std::string_view path) {
    return create_under(parent, path);
}

RegResult<std::string> query_registry_string(HKEY key, std::string_view value_name) {
    const std::wstring name = to_wide(value_name);
    std::vector<std::uint8_t> data(kFirstReadBytes);
    DWORD type = 0;
    for (;;) {
        auto size = static_cast<DWORD>(data.size());
        const LONG r = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        // size now holds the bytes needed, so the buffer grows and the query repeats. It is a loop
        // because the value may grow again between two calls.
        if (r == ERROR_MORE_DATA) {
            data.resize(size);
            continue;
        }
        if (r != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(r));
        // Cuts the buffer to the bytes really read, so the unused rest is not decoded as text.
        data.resize(size);
        break;
    }
    if (type >= kFirstUnknownType) return std::unexpected(kErrorBadFileType);
    return registry_data_text(type, data);
}

RegResult<void> set_registry_string(HKEY key, std::string_view value_name, std::string_view text) {
    const std::wstring data = to_wide(text);
    // The size is in bytes and includes the terminating zero: "ab" is stored as (2 + 1) * 2 = 6
    // bytes.
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LONG r = RegSetValueExW(key, value_name.empty() ? nullptr : to_wide(value_name).c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    if (r != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(r));
    return {};
}

RegResult<void> set_registry_default_string(HKEY key, std::string_view text) {
    return set_registry_string(key, "", text);
}

// A missing value is reported as kErrorFileNotFound, which change_autostart relies on to tell it
// from real failures.
RegResult<void> delete_registry_value(HKEY key, std::string_view value_name) {
    const LONG r = RegDeleteValueW(key, to_wide(value_name).c_str());
    if (r != ERROR_SUCCESS) return std::unexpected(static_cast<std::uint32_t>(r));
    return {};
}

}  // namespace tav::registry
