#pragma once
// Small Win32 helpers shared by the desktop modules: wide text next to the
// ...W calls, the system's description of an error code, and a move-only
// owner for kernel handles. Any thread.
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace tav {

// UTF-8 to a zero-terminated wide text, and back (unpaired surrogates become
// U+FFFD).
[[nodiscard]] std::wstring to_wide(std::string_view utf8);
[[nodiscard]] std::string from_wide(std::wstring_view wide);

// The system's message for a Win32 error code, without the trailing line
// break; empty when the system has none.
[[nodiscard]] std::string system_message(DWORD code);

// The message followed by the decimal code in parentheses, or the code alone:
// "Access is denied. (5)".
[[nodiscard]] std::string system_error_text(DWORD code);

// The code taken as an HRESULT: the message, a blank and the code as 0x with
// eight upper-case hexadecimal digits; the code alone without a message.
[[nodiscard]] std::string hresult_error_text(DWORD win32_code);

// COM, apartment-threaded, on the calling thread from now until the thread
// ends; the shell's verbs (browsers, store apps) are COM handlers and need
// it on every thread that calls ShellExecuteW. A thread that already has
// COM keeps its own.
void ensure_com_apartment() noexcept;

// A kernel handle closed when the owner goes (null and INVALID_HANDLE_VALUE
// are empty).
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : handle_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] HANDLE get() const { return handle_; }
    [[nodiscard]] bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void reset() {
        if (valid()) CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

}  // namespace tav
