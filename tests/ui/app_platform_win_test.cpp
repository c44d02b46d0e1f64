// The window's desktop on real Win32: the start-with-Windows value in the current
// user's Run key, and the shell's answer for a file that is not there.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/path.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {
namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

void write_run_value(const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, L"tavrune", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void delete_run_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, L"tavrune");
    RegCloseKey(key);
}

TEST(AppPlatformWin, AutostartFollowsTheRunValue) {
    const auto platform = make_system_app_platform();
    write_run_value(L"\"C:\\프로그램\\tavrune.exe\" --tray");
    EXPECT_TRUE(platform->is_autostart_enabled());
    write_run_value(L"");
    EXPECT_FALSE(platform->is_autostart_enabled());
    delete_run_value();
    EXPECT_FALSE(platform->is_autostart_enabled());
}

TEST(AppPlatformWin, ShellOpenOfAMissingFileReportsTheShellsResult) {
    const auto platform = make_system_app_platform();
    const auto r = platform->open_with_shell("C:\\없는 폴더\\없는 파일 7f3a.tvr");
    ASSERT_FALSE(r.has_value());
    const std::string text = r.error().full_text();
    ASSERT_EQ(text.rfind("ShellExecute ", 0), 0u) << text;
    const int code = std::stoi(text.substr(13));
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 32);
}

}  // namespace
}  // namespace tav::ui
