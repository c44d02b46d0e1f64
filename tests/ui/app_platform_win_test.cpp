// The window's desktop on real Win32: the start-with-Windows value in the current
// user's Run key, and the shell's answer for a file that is not there.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/path.h"
#include "engine/engine_harness.h"
#include "file_dialog_win.h"
#include "tvr/macro_file.h"
#include "ui/main_app/app_ui.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {
namespace {

using namespace std::chrono_literals;

// Runs the system platform object against the real registry, shell and file dialog instead of
// fakes. The autostart test changes the current user's own Run value through the two helpers below
// and ends with it deleted. The export test needs two threads, because the dialog holds the
// calling thread while a second one finds the window and operates it. The path that comes back
// then goes through the extension rule and the macro writer, so the name and the bytes on disk are
// checked together.
constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Opens the key, creating it if absent. A failed ASSERT here returns from this helper only; the
// calling test goes on.
void write_run_value(const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, run_key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    // REG_SZ sizes are in bytes and include the terminating null: an empty text still stores 2
    // bytes, with wchar_t being 2 on Windows.
    const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(RegSetValueExW(key, L"tavrune", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void delete_run_value() {
    HKEY key = nullptr;
    // A key that cannot be opened ends the helper quietly, and a value that is already gone is no
    // failure either.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, L"tavrune");
    RegCloseKey(key);
}

TEST(AppPlatformWin, AutostartFollowsTheRunValue) {
    const auto platform = make_system_app_platform();
    write_run_value(L"\"C:\\프로그램\\tavrune.exe\" --tray");
    EXPECT_TRUE(platform->is_autostart_enabled());
    // A value that exists but is empty must read as off, just like the deleted one below.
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
    // ASSERT, since the number is parsed next: the prefix is 13 characters long, so substr(13)
    // starts at the code.
    ASSERT_EQ(text.rfind("ShellExecute ", 0), 0u) << text;
    const int code = std::stoi(text.substr(13));
    // ShellExecute reports success with a value above 32, so a failure lies in 0 to 32.
    EXPECT_GE(code, 0);
    EXPECT_LE(code, 32);
}

TEST(AppPlatformWin, TheExportDialogOffersOneFilterPerFormAndTheFileIsWrittenInTheChosenOne) {
    // A name typed with the JSON filter stays "….json" (one filter "*.tvr;*.json" made it
    // "….json.tvr", a gzip file); a bare name takes the chosen filter's extension.
    struct Case {
        const wchar_t* filter;
        const char* typed;
        const char* saved_as;
        bool json_text;
    };
    const Case cases[] = {
        {L"*.json", "내보내기.json", "내보내기.json", true},
        {L"*.json", "내보내기 둘", "내보내기 둘.json", true},
        {L"*.tvr", "내보내기 셋", "내보내기 셋.tvr", false},
    };
    tav::test::EngineTempFolder folder;
    const auto platform = make_system_app_platform();
    MainApp app;
    app.snapshot.macro_rows = {MacroListItem{"보낼 매크로", "1", "기본", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FileDialogRequest request =
            file_dialog_request(app, PendingFileDialog{FileDialogKind::ExportMacro, 0});
        request.folder = folder.path();
        bool chosen = false;
        // Started before run_file_dialog, which returns only once the dialog has ended.
        std::jthread hand([&] {
            HWND dialog = nullptr;
            testing::wait_until([&] { return (dialog = shown_file_dialog()) != nullptr; }, 60s);
            if (dialog == nullptr) return;
            chosen = choose_file_type(dialog, c.filter);
            // OK even when no name could be typed: the dialog must end for the test to.
            testing::wait_until([&] { return type_file_name(dialog, path_from_utf8(c.typed)); }, 30s);
            press_dialog_ok(dialog);
        });
        const auto result = platform->run_file_dialog(request);
        // The join puts the thread's write to chosen before the read below.
        hand.join();
        EXPECT_TRUE(chosen) << "the dialog lists the filter on its own";
        ASSERT_TRUE(result);
        const auto path = chosen_path_with_extension(FileDialogKind::ExportMacro, *result);
        EXPECT_EQ(file_name_utf8(path), c.saved_as);
        tvr::MacroFile file{
            .version = "1.0.0", .macros = {}, .settings = Json::object(), .extra = Json::object()};
        ASSERT_TRUE(tvr::write_macro_file(path, file, false));
        std::ifstream in(path, std::ios::binary);
        const int first = in.get();
        // JSON text opens with '{' (123), a gzip stream with byte 31.
        EXPECT_EQ(first == '{', c.json_text) << "first byte " << first;
    }
}

}  // namespace
}  // namespace tav::ui
