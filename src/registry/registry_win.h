#pragma once
// The registry functions every writer and reader of the program's entries uses, under
// HKEY_CURRENT_USER only. Each failure is the Win32 error number. Window's thread
// (start-up's main thread before that); every call is self-contained.
#include <windows.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace tav::registry {

template <class T>
using RegResult = std::expected<T, std::uint32_t>;

// An open key, closed when the owner goes; the predefined roots are never closed.
class RegKey {
  public:
    RegKey() = default;
    explicit RegKey(HKEY key) : key_(key) {}
    RegKey(RegKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
    RegKey& operator=(RegKey&& other) noexcept {
        if (this != &other) {
            reset();
            key_ = std::exchange(other.key_, nullptr);
        }
        return *this;
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() { reset(); }

    [[nodiscard]] HKEY get() const { return key_; }
    void reset() {
        if (key_ != nullptr) RegCloseKey(key_);
        key_ = nullptr;
    }

  private:
    HKEY key_ = nullptr;
};

// Software\Microsoft\Windows\CurrentVersion\Run under HKEY_CURRENT_USER.
RegResult<RegKey> open_run_key(REGSAM access);
// Opens the key under HKEY_CURRENT_USER with KEY_READ.
RegResult<RegKey> open_hkcu_key(std::string_view path, REGSAM access);
// Opens or creates (with missing parents) a key under HKEY_CURRENT_USER, full access.
RegResult<RegKey> create_hkcu_key(std::string_view path);
RegResult<RegKey> create_subkey(HKEY parent, std::string_view path);

// Empty value name: the key's (default) value.
RegResult<std::string> query_registry_string(HKEY key, std::string_view value_name);
RegResult<void> set_registry_string(HKEY key, std::string_view value_name, std::string_view text);
RegResult<void> set_registry_default_string(HKEY key, std::string_view text);
RegResult<void> delete_registry_value(HKEY key, std::string_view value_name);

}  // namespace tav::registry
