/*
 * Carries text across the wide Windows API, puts error codes into words and sets up COM per
 * thread. Both error formats build on system_message and fall back to the bare number when it
 * returns nothing.
 */
#include "core/win_util_win.h"

#include <objbase.h>

#include <cstdio>

#include "core/utf16.h"

namespace tav {

std::wstring to_wide(std::string_view utf8) {
    const std::u16string u = utf8_to_utf16(utf8);
    // Copied unit by unit: wchar_t is 16 bits on Windows, so surrogate pairs pass through
    // unchanged.
    return {u.begin(), u.end()};
}

std::string from_wide(std::wstring_view wide) {
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, so LocalFree has to release it. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as no arguments are passed.
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text =
        len > 0 && buffer != nullptr ? from_wide(std::wstring_view(buffer, len)) : std::string{};
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

std::string system_error_text(DWORD code) {
    std::string text = system_message(code);
    if (!text.empty()) text.push_back(' ');
    text.push_back('(');
    text.append(std::to_string(code));
    text.push_back(')');
    return text;
}

std::string hresult_error_text(DWORD win32_code) {
    // Code 5 becomes 0x80070005, ten characters, which fits the buffer with its terminator.
    const auto hr = static_cast<DWORD>(HRESULT_FROM_WIN32(win32_code));
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = system_message(win32_code);
    if (text.empty()) return number;
    text.append(" (");
    text.append(number);
    text.push_back(')');
    return text;
}

namespace {

// Undone when its thread ends, on that thread, as COM requires.
struct ThreadComApartment {
    ThreadComApartment()
        : result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ThreadComApartment(const ThreadComApartment&) = delete;
    ThreadComApartment& operator=(const ThreadComApartment&) = delete;
    ~ThreadComApartment() {
        // S_FALSE, for COM already initialized in this mode, counts as success and needs its own
        // CoUninitialize; a failed call must not be balanced.
        if (SUCCEEDED(result)) CoUninitialize();
    }
    HRESULT result;
};

}  // namespace

void ensure_com_apartment() noexcept {
    // Built on the first call in each thread; later calls there do nothing more.
    thread_local const ThreadComApartment apartment;
    (void)apartment;
}

}  // namespace tav
