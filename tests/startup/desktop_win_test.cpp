// The desktop integration on real Win32 under Wine: the registry functions and the
// program's entries in HKEY_CURRENT_USER, the single-instance mutex, the Documents
// known folder, the migration of the earlier Run value, and the update swap with real
// renames and a real process start.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/exe_path_win.h"
#include "core/known_folders.h"
#include "core/path.h"
#include "core/win_util_win.h"
#include "engine/engine_harness.h"
#include "registry/registry_text.h"
#include "registry/registry_win.h"
#include "registry/shell_integration_win.h"
#include "startup/legacy_names.h"
#include "startup/single_instance.h"
#include "startup/update_swap.h"

namespace tav {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The Korean part of the name takes the key path through the conversion to wide text as well.
const std::string kTestKey = "Software\\tavrune-tests\\레지스트리";

// Plants a value with the given type and bytes directly through Win32, so that tests can store
// what the program's own writer would not. An empty name sets the key's default value, and an
// existing value is replaced. The assertions end only this helper, not the calling test.
void put_raw(const std::string& key_path, const std::string& name, DWORD type,
             const std::vector<BYTE>& data) {
    auto key = registry::create_hkcu_key(key_path);
    ASSERT_TRUE(key);
    ASSERT_EQ(RegSetValueExW(key->get(), to_wide(name).c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

// The registry counts in bytes and stores the closing null as part of the text, so L"x" becomes
// four bytes, or two without the terminator.
std::vector<BYTE> wide_bytes(const std::wstring& text, bool terminator = true) {
    const auto* p = reinterpret_cast<const BYTE*>(text.c_str());
    return {p, p + (text.size() + (terminator ? 1 : 0)) * sizeof(wchar_t)};
}

// Opens the key afresh for each read and hands on the error code of whichever step failed, so a
// missing key and a missing value both come back as errors. An empty name reads the default value.
std::expected<std::string, std::uint32_t> read_value(const std::string& key_path, const std::string& name) {
    auto key = registry::open_hkcu_key(key_path, KEY_READ);
    if (!key) return std::unexpected(key.error());
    return registry::query_registry_string(key->get(), name);
}

// The second call removes the key itself in case the first one left it empty. Results are ignored,
// because a key that does not exist is the usual case before a test.
void delete_tree(const std::string& key_path) {
    RegDeleteTreeW(HKEY_CURRENT_USER, to_wide(key_path).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, to_wide(key_path).c_str());
}

TEST(RegistryWin, ValuesReadAsTextByTypeWithRoomForLongOnes) {
    // A run that stopped early may have left values behind, and "missing" must really be missing.
    delete_tree(kTestKey);
    const std::wstring long_text(3000, L'가');  // 6000 bytes: past the first 2048-byte read
    put_raw(kTestKey, "sz", REG_SZ, wide_bytes(L"\"C:\\앱\\tavrune.exe\" --tray"));
    put_raw(kTestKey, "expand", REG_EXPAND_SZ, wide_bytes(L"%APPDATA%\\x"));
    put_raw(kTestKey, "multi", REG_MULTI_SZ, wide_bytes(std::wstring(L"one\0two\0", 8)));
    put_raw(kTestKey, "long", REG_SZ, wide_bytes(long_text));
    put_raw(kTestKey, "dword", REG_DWORD, {1, 0, 0, 0});
    put_raw(kTestKey, "empty", REG_SZ, wide_bytes(L""));

    EXPECT_EQ(read_value(kTestKey, "sz"), "\"C:\\앱\\tavrune.exe\" --tray");
    // The variable stays unexpanded: the text comes back as it is stored.
    EXPECT_EQ(read_value(kTestKey, "expand"), "%APPDATA%\\x");
    // The 8 characters include both embedded nulls, and wide_bytes adds one more, so the data ends
    // in the double null this type needs. Reading puts newlines between the parts and none after
    // the last.
    EXPECT_EQ(read_value(kTestKey, "multi"), "one\ntwo");
    EXPECT_EQ(read_value(kTestKey, "long"), from_wide(long_text));
    // A number is reported as a wrong type rather than turned into the text "1".
    EXPECT_EQ(read_value(kTestKey, "dword"), std::unexpected(registry::kErrorBadFileType));
    // An empty value is a success with empty text, which keeps it apart from the missing one
    // below.
    EXPECT_EQ(read_value(kTestKey, "empty"), "");
    EXPECT_EQ(read_value(kTestKey, "missing"), std::unexpected(registry::kErrorFileNotFound));

    auto key = registry::open_hkcu_key(kTestKey, KEY_ALL_ACCESS);
    ASSERT_TRUE(key);
    ASSERT_TRUE(registry::set_registry_string(key->get(), "새 값", "글 ✓"));
    EXPECT_EQ(read_value(kTestKey, "새 값"), "글 ✓");
    ASSERT_TRUE(registry::set_registry_default_string(key->get(), "기본"));
    EXPECT_EQ(read_value(kTestKey, ""), "기본");
    ASSERT_TRUE(registry::delete_registry_value(key->get(), "새 값"));
    EXPECT_EQ(registry::delete_registry_value(key->get(), "새 값"),
              std::unexpected(registry::kErrorFileNotFound));
    // A deleted key lingers until its last open handle is closed, so the handle is released before
    // the tree goes.
    key->reset();
    delete_tree("Software\\tavrune-tests");
}

const std::string kClasses = "Software\\Classes";

// Only these three keys are removed. They sit among the user's real file and protocol classes,
// which must stay untouched.
void remove_shell_entries() {
    for (const char* k : {"tavrune", "tavrune.macro", ".tvr"}) delete_tree(kClasses + "\\" + k);
}

TEST(RegistryWin, ShellEntriesAreWrittenOnceAndRewrittenWhenTheyDiffer) {
    remove_shell_entries();
    test::EngineTempFolder dir;
    const std::string exe = path_to_utf8(dir / "tavrune.exe");
    // The quotes around the program and around %1 keep paths with spaces together as one argument
    // each.
    const std::string command = "\"" + exe + "\" \"%1\"";
    // The number after the comma is the index of the icon inside the file.
    const std::string own_icon = exe + ",0";

    ASSERT_EQ(registry::register_shell_integration(registry::ShellEntry::UrlProtocol, exe),
              registry::Registration::Written);
    ASSERT_EQ(registry::register_shell_integration(registry::ShellEntry::MacroFileType, exe),
              registry::Registration::Written);
    EXPECT_EQ(read_value(kClasses + "\\tavrune", ""), "URL:tavrune Protocol");
    // The empty value matters by its presence: Windows takes a class key for a URL scheme when it
    // has a value of this name.
    EXPECT_EQ(read_value(kClasses + "\\tavrune", "URL Protocol"), "");
    EXPECT_EQ(read_value(kClasses + "\\tavrune\\DefaultIcon", ""), own_icon);
    EXPECT_EQ(read_value(kClasses + "\\tavrune\\shell\\open\\command", ""), command);
    EXPECT_EQ(read_value(kClasses + "\\tavrune.macro", ""), "tavrune 매크로");
    EXPECT_EQ(read_value(kClasses + "\\.tvr", ""), "tavrune.macro");
    EXPECT_EQ(read_value(kClasses + "\\tavrune.macro\\DefaultIcon", ""), own_icon);
    EXPECT_EQ(read_value(kClasses + "\\tavrune.macro\\shell\\open\\command", ""), command);

    // Untouched: nothing is written (a value removed meanwhile stays removed).
    {
        auto key = registry::open_hkcu_key(kClasses + "\\tavrune", KEY_ALL_ACCESS);
        ASSERT_TRUE(key);
        // Removing this value is a probe: any rewrite would bring it back.
        ASSERT_TRUE(registry::delete_registry_value(key->get(), "URL Protocol"));
    }
    // The result is Unchanged although a value is missing, because the decision does not look at
    // every value. The cases below show that a differing open command does trigger the rewrite.
    EXPECT_EQ(registry::register_shell_integration(registry::ShellEntry::UrlProtocol, exe),
              registry::Registration::Unchanged);
    EXPECT_EQ(read_value(kClasses + "\\tavrune", "URL Protocol"),
              std::unexpected(registry::kErrorFileNotFound));

    // The same text as REG_EXPAND_SZ counts as equal; another case or quoting does not.
    put_raw(kClasses + "\\tavrune.macro\\shell\\open\\command", "", REG_EXPAND_SZ,
            wide_bytes(to_wide(command)));
    EXPECT_EQ(registry::register_shell_integration(registry::ShellEntry::MacroFileType, exe),
              registry::Registration::Unchanged);
    // The three differ from the right command by missing quotes, by an added argument and by
    // another folder. None may pass as equal, or the entry would start something other than this
    // program in the expected way.
    const std::vector<std::string> tampered_commands = {exe + " \"%1\"", "\"" + exe + "\" \"%1\" --evil",
                                                        "\"C:\\OTHER\\tavrune.exe\" \"%1\""};
    for (const std::string& tampered : tampered_commands) {
        put_raw(kClasses + "\\tavrune\\shell\\open\\command", "", REG_SZ, wide_bytes(to_wide(tampered)));
        EXPECT_EQ(registry::register_shell_integration(registry::ShellEntry::UrlProtocol, exe),
                  registry::Registration::Written)
            << tampered;
        EXPECT_EQ(read_value(kClasses + "\\tavrune\\shell\\open\\command", ""), command);
        EXPECT_EQ(read_value(kClasses + "\\tavrune", "URL Protocol"), "") << "rewritten in full";
    }

    // An icon file beside the program names it; a folder of that name does not.
    fs::create_directories(dir / "icon.ico");
    // The wrong command forces a rewrite; with the right one in place the registration would be
    // Unchanged and the icon value would not be visited.
    put_raw(kClasses + "\\tavrune\\shell\\open\\command", "", REG_SZ, wide_bytes(L"x"));
    // This checks only that no error came back; the icon read next shows what was written.
    ASSERT_TRUE(registry::register_shell_integration(registry::ShellEntry::UrlProtocol, exe));
    EXPECT_EQ(read_value(kClasses + "\\tavrune\\DefaultIcon", ""), own_icon);
    // The folder has to go first, as a file cannot be created under a name that a folder holds.
    fs::remove(dir / "icon.ico");
    test::write_file(dir / "icon.ico", "ico");
    put_raw(kClasses + "\\tavrune\\shell\\open\\command", "", REG_SZ, wide_bytes(L"x"));
    ASSERT_TRUE(registry::register_shell_integration(registry::ShellEntry::UrlProtocol, exe));
    EXPECT_EQ(read_value(kClasses + "\\tavrune\\DefaultIcon", ""), path_to_utf8(dir / "icon.ico") + ",0");
    remove_shell_entries();
}

// This is the user's real key for programs started at logon, so the tests clear their own values
// before and after use.
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Results are dropped because absent values are normal here, and a key that cannot be opened
// leaves nothing to clear.
void clear_run_values() {
    if (auto key = registry::open_run_key(KEY_ALL_ACCESS)) {
        (void)registry::delete_registry_value(key->get(), "tavrune");
        (void)registry::delete_registry_value(key->get(), "Vestoria");
    }
}

TEST(RegistryWin, AutostartWritesReadsAndRemovesTheRunValue) {
    clear_run_values();
    EXPECT_FALSE(registry::is_autostart_enabled());
    // An empty optional stands for success; otherwise it would hold a message. Switching off must
    // therefore treat an absent value as done.
    EXPECT_EQ(registry::set_autostart(false), std::nullopt) << "off when never on: no message";

    EXPECT_EQ(registry::set_autostart(true, "C:\\앱 폴더\\tavrune.exe"), std::nullopt);
    // The folder name contains a space, so the quotes are needed for Windows to find the program
    // and pass --tray as its argument.
    EXPECT_EQ(read_value(kRun, "tavrune"), "\"C:\\앱 폴더\\tavrune.exe\" --tray");
    EXPECT_TRUE(registry::is_autostart_enabled());

    struct Case {
        DWORD type;
        std::vector<BYTE> data;
        bool on;
    };
    // Autostart counts as on when the value holds non-empty text, also as REG_EXPAND_SZ and
    // whatever path it names. A number or an empty text reads as off.
    const std::vector<Case> cases = {
        {REG_SZ, wide_bytes(L""), false},
        {REG_DWORD, {1, 0, 0, 0}, false},
        {REG_EXPAND_SZ, wide_bytes(L"\"C:\\elsewhere\\tavrune.exe\" --tray"), true},
    };
    for (const auto& c : cases) {
        put_raw(kRun, "tavrune", c.type, c.data);
        EXPECT_EQ(registry::is_autostart_enabled(), c.on) << c.type;
    }

    EXPECT_EQ(registry::set_autostart(false), std::nullopt);
    EXPECT_EQ(read_value(kRun, "tavrune"), std::unexpected(registry::kErrorFileNotFound));
    EXPECT_FALSE(registry::is_autostart_enabled());
}

// The value is judged on whatever path it names: after a move it must start this copy.
TEST(RegistryWin, ARunValueNamingAnotherCopyIsRewrittenToThisOne) {
    clear_run_values();
    const std::string exe = "C:\\새 위치\\tavrune.exe";
    // The return value tells whether the value was rewritten. An absent value must not be created,
    // since that would switch autostart on for a user who has it off.
    EXPECT_FALSE(registry::refresh_autostart_command(exe)) << "absent stays absent";
    EXPECT_EQ(read_value(kRun, "tavrune"), std::unexpected(registry::kErrorFileNotFound));

    put_raw(kRun, "tavrune", REG_SZ, wide_bytes(L""));
    EXPECT_FALSE(registry::refresh_autostart_command(exe)) << "an empty value reads off and stays";

    put_raw(kRun, "tavrune", REG_SZ, wide_bytes(L"\"C:\\옛 위치\\tavrune.exe\" --tray"));
    // The old command names another folder, so it is replaced as a whole, with the quotes and
    // --tray around the new path.
    EXPECT_TRUE(registry::refresh_autostart_command(exe));
    EXPECT_EQ(read_value(kRun, "tavrune"), "\"C:\\새 위치\\tavrune.exe\" --tray");
    EXPECT_FALSE(registry::refresh_autostart_command(exe)) << "the current command is left alone";
    clear_run_values();
}

TEST(LegacyNamesWin, TheEarlierRunValueMovesThroughTheRealKey) {
    clear_run_values();
    test::EngineTempFolder dir;
    const std::wstring earlier = L"\"C:\\Vestoria\\vestoria.exe\" --tray";
    put_raw(kRun, "Vestoria", REG_SZ, wide_bytes(earlier));
    // With no current value present, the earlier text moves over unchanged, still naming the old
    // program, and the old value is removed.
    startup::migrate_legacy_names(dir.path());
    EXPECT_EQ(read_value(kRun, "tavrune"), from_wide(earlier));
    EXPECT_EQ(read_value(kRun, "Vestoria"), std::unexpected(registry::kErrorFileNotFound));

    // The second round has both values. The current one wins and the earlier one is removed all
    // the same, so a later migration finds nothing to do.
    put_raw(kRun, "Vestoria", REG_SZ, wide_bytes(L"other"));
    startup::migrate_legacy_names(dir.path());
    EXPECT_EQ(read_value(kRun, "tavrune"), from_wide(earlier)) << "the current value keeps its text";
    EXPECT_EQ(read_value(kRun, "Vestoria"), std::unexpected(registry::kErrorFileNotFound));
    clear_run_values();
}

TEST(KnownFoldersWin, DocumentsIsTheFolderWindowsReports) {
    const auto documents = documents_folder();
    ASSERT_TRUE(documents);
    EXPECT_TRUE(documents->is_absolute()) << path_to_utf8(*documents);
    EXPECT_EQ(file_name_utf8(*documents), "Documents");
}

TEST(SingleInstanceWin, OnlyTheFirstCreatorOfTheMutexIsTheFirstInstance) {
    // The order matters: this call creates the mutex and stores its answer. The next one asks the
    // system again and finds the mutex this process already holds, and the third returns the
    // stored answer.
    EXPECT_TRUE(startup::check_single_instance_once());
    EXPECT_FALSE(startup::check_single_instance()) << "the mutex now exists";
    EXPECT_TRUE(startup::check_single_instance_once()) << "the stored answer";
    // Opening the mutex by name works only while a handle to it exists, so this shows that the
    // check keeps its handle instead of closing it.
    HANDLE other = OpenMutexW(SYNCHRONIZE, FALSE, std::wstring(startup::kSingleInstanceMutex).c_str());
    EXPECT_NE(other, nullptr);
    if (other != nullptr) CloseHandle(other);
}

// The helper program args_writer.exe is expected beside the running test, whatever the current
// directory is. The path of the test program must be available, as it is used unchecked.
fs::path test_folder() {
    const auto exe = running_executable_path();
    return path_from_utf8(*exe).parent_path();
}

// Polls every 20 ms until the file exists or the limit has passed. The steady clock keeps a change
// of the system time from stretching or cutting the wait.
bool wait_for_file(const fs::path& path, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(path)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

TEST(UpdateSwapWin, TheStagedProgramTakesThePlaceAndGetsTheArguments) {
    test::EngineTempFolder dir;
    const fs::path exe = dir / "tavrune.exe";
    const fs::path staged = dir / "tavrune_v99.exe.part";
    test::write_file(exe, "the running version");
    // The staged file is a real program that writes down its arguments, so the test can see that
    // it was started from its new place.
    fs::copy_file(test_folder() / "args_writer.exe", staged);
    // The first line names the staged file and the second its version. The byte order mark and the
    // CRLF line ends must not become part of the path.
    test::write_file(dir / "update.pending", "\xEF\xBB\xBF" + path_to_utf8(staged) + "\r\n99\r\n");
    // A leftover backup occupies the name the running version is moved to, so the swap has to
    // replace it.
    test::write_file(dir / "tavrune.exe.old", "from before");

    auto system = startup::make_system_swap(dir.path());
    // These arguments are hard to pass through a Windows command line: text with spaces, an empty
    // one that vanishes without quotes, and a final backslash that would escape a closing quote.
    const std::vector<std::string> args = {"--skip-update", "한글 인수", "공백 있는 인수", "", "끝\\"};
    ASSERT_TRUE(startup::apply_pending_update(*system, exe, args));
    // The new process runs on its own after the swap returns, so its output has to be waited for.
    ASSERT_TRUE(wait_for_file(dir / "args.txt", 10s));
    // Each argument ends with a newline, so the empty one shows as a blank line, and the count and
    // order are checked along with the text.
    EXPECT_EQ(test::read_file(dir / "args.txt"), "--skip-update\n한글 인수\n공백 있는 인수\n\n끝\\\n");
    EXPECT_EQ(test::read_file(dir / "tavrune.exe.old"), "the running version");
    EXPECT_FALSE(fs::exists(dir / "update.pending"));
    // The staged file was moved into place, not copied, so nothing is left under its old name.
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_FALSE(fs::exists(dir / "tavrune.log"));
}

TEST(UpdateSwapWin, AStagedFileThatCannotStartIsPutBackAndLogged) {
    test::EngineTempFolder dir;
    const fs::path exe = dir / "tavrune.exe";
    const fs::path staged = dir / "tavrune_v99.exe.part";
    test::write_file(exe, "the running version");
    // Text under the name of a program can be renamed like any file but cannot be started, so the
    // failure comes at the start of the process.
    test::write_file(staged, "not a program");
    test::write_file(dir / "update.pending", path_to_utf8(staged) + "\n99\n");

    auto system = startup::make_system_swap(dir.path());
    EXPECT_FALSE(startup::apply_pending_update(*system, exe, {}));
    // Both files must be back under their own names with their own content; otherwise the next
    // start would meet a broken program.
    EXPECT_EQ(test::read_file(exe), "the running version");
    EXPECT_EQ(test::read_file(staged), "not a program");
    // The marker goes even though the update failed, so the next start does not try the same file
    // again.
    EXPECT_FALSE(fs::exists(dir / "update.pending"));
    const std::string log = test::read_file(dir / "tavrune.log");
    // The search begins at the closing bracket, which leaves out whatever precedes it on the line,
    // and ends before the detail of the error.
    EXPECT_NE(log.find("] 업데이트 — 업데이트 파일을 바꾸지 못했습니다: "), std::string::npos) << log;
    // One newline means one entry: the failure is logged once, not once per step undone.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST(UpdateSwapWin, WaitForOldProcessWaitsForItsEndAndNotForANonProcess) {
    test::EngineTempFolder dir;
    fs::copy_file(test_folder() / "args_writer.exe", dir / "writer.exe");
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write to the command line it is given, so it needs a buffer of its own
    // and not a literal.
    std::wstring line = L"writer.exe x";
    ASSERT_TRUE(CreateProcessW((dir / "writer.exe").c_str(), line.data(), nullptr, nullptr, FALSE,
                               CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
    // A suspended process never ends by itself: the wait must come back by its limit
    // at the latest, so resume it shortly and see that the wait ends with it.
    std::jthread resume([&] {
        // The delay lets the wait below begin while the process is still suspended, so it has
        // something to wait for.
        std::this_thread::sleep_for(300ms);
        ResumeThread(pi.hThread);
    });
    const auto start = std::chrono::steady_clock::now();
    startup::wait_for_old_process({"--wait-pid", std::to_string(pi.dwProcessId)});
    const auto waited = std::chrono::steady_clock::now() - start;
    // The limit is a little under 300 ms because the resuming thread may start its sleep before
    // the clock is read.
    EXPECT_GE(waited, 250ms);
    EXPECT_LT(waited, 10s);
    // A timeout of zero only asks for the state: the process must already have ended when the wait
    // returned.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_OBJECT_0) << "returned after the end";
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    const auto quick = std::chrono::steady_clock::now();
    // The first number is the largest 32-bit value and the second is negative. Neither names a
    // process to wait for, so both calls must return promptly instead of using up a time limit.
    startup::wait_for_old_process({"--wait-pid", "4294967295"});
    startup::wait_for_old_process({"--wait-pid", "-1"});
    EXPECT_LT(std::chrono::steady_clock::now() - quick, 2s);
}

}  // namespace
}  // namespace tav
