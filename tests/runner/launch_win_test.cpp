// Starting programs and opening documents for real under Wine.
#include "runner/launch_win.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <fstream>
#include <thread>

#include "runner/target_process_win.h"
#include "wins/window_lookup_win.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::wait_until;


// The clock starts before the launch, so a slow start can only lengthen the measured time. The
// lower bound of 550 ms leaves 50 ms of slack under the 600 asked for.
TEST(RealLaunch, AStartedProgramIsSeenRunningThenEnded) {
    const LaunchCommand command{LaunchVia::Program, testing::input_target_exe(), "\"" + testing::input_target_exe() + "\" --sleep 600"};
    const auto start = std::chrono::steady_clock::now();
    auto process = start_process(command);
    ASSERT_TRUE(process.has_value()) << process.error();
    auto ended = (*process)->has_ended();
    ASSERT_TRUE(ended.has_value());
    EXPECT_FALSE(*ended);
    // A failed query counts as "not ended" here, so it shows up as a timeout.
    ASSERT_TRUE(wait_until([&] { return (*process)->has_ended().value_or(false); }, 5000ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 550ms);
}

TEST(RealLaunch, AMissingProgramGivesTheSystemsError) {
    const LaunchCommand command{LaunchVia::Program, "없는프로그램_tav.exe", "\"없는프로그램_tav.exe\""};
    const auto process = start_process(command);
    ASSERT_FALSE(process.has_value());
    // Only the error number is looked for, because the system's message text depends on its
    // language.
    EXPECT_NE(process.error().find("(2)"), std::string::npos) << process.error();  // file not found
}

TEST(RealLaunch, TheCommandInterpreterRunsBatchCommands) {
    testing::TempFolder folder;
    const auto marker = folder.path() / L"표시.txt";
    // cmd.exe strips the outer quotes after /c, which leaves the inner pair around the marker's
    // path for the redirection.
    const std::string line = "cmd.exe /d /c \"echo done> \"" + path_to_utf8(marker) + "\"\"";
    auto process = start_process({LaunchVia::CommandInterpreter, "", line});
    ASSERT_TRUE(process.has_value()) << process.error();
    ASSERT_TRUE(wait_until([&] { return (*process)->has_ended().value_or(false); }, 10000ms));
    // The end of the process alone would not show that the command ran; the marker file does.
    EXPECT_TRUE(is_existing_file(path_to_utf8(marker)));
}

TEST(RealLaunch, ExistingFilesAreFilesNotFolders) {
    testing::TempFolder folder;
    const auto file = folder.path() / L"내 문서.txt";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is looked at.
    std::ofstream(file) << "x";
    EXPECT_TRUE(is_existing_file(path_to_utf8(file)));
    EXPECT_FALSE(is_existing_file(path_to_utf8(folder.path())));
    EXPECT_FALSE(is_existing_file(path_to_utf8(folder.path() / L"없음.txt")));
    EXPECT_FALSE(is_existing_file(""));
}

// A document type of its own, opened by input_target.exe with the document's
// path as its window title, registered for the test (Wine reads associations from the classes root only).
class DocumentType {
  public:
    DocumentType() {
        // The quotes around %1 keep a path with spaces together as one title argument.
        const std::wstring command = L"\"" + (testing::test_exe_dir() / L"input_target.exe").wstring() +
                                     L"\" --no-second --title \"%1\"";
        RegSetKeyValueW(HKEY_CLASSES_ROOT, L".tavtestdoc", nullptr, REG_SZ, L"tavtest.doc",
                        sizeof(L"tavtest.doc"));
        // The registry wants the size in bytes with the terminating zero included, hence the + 1
        // before the multiplication.
        RegSetKeyValueW(HKEY_CLASSES_ROOT, L"tavtest.doc\\shell\\open\\command", nullptr, REG_SZ,
                        command.c_str(), static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
    ~DocumentType() {
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L".tavtestdoc");
        RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tavtest.doc");
    }
};

TEST(RealLaunch, ADocumentOpensWithItsProgramThroughTheShell) {
    // Declared first and so destroyed last: the association stays in place until the test is over,
    // also when it fails.
    const DocumentType type;
    testing::TempFolder folder;
    const auto file = folder.path() / L"타브룬 문서.tavtestdoc";
    std::ofstream(file) << "hello";
    // The shell reports success with a value above 32 and errors with 32 or less.
    EXPECT_GT(shell_open(path_to_utf8(file)), 32);
    std::optional<HWND> window;
    // The window appears some time after the shell call returns, so it is polled for. Its title is
    // the whole path, of which the search gives only the file name.
    EXPECT_TRUE(wait_until(
        [&] { return (window = find_window_by_title("타브룬 문서.tavtestdoc", false)).has_value(); },
        10000ms));
    if (window) PostMessageW(*window, WM_CLOSE, 0, 0);
    EXPECT_LE(shell_open(path_to_utf8(folder.path() / L"없는 문서.tavtestdoc")), 32);
}

// The run thread and every other thread that opens something through the
// shell has COM, apartment-threaded, from its first shell call on.
TEST(RealLaunch, AThreadThatOpensThroughTheShellHasAnApartment) {
    testing::TempFolder folder;
    HRESULT before = E_FAIL;
    HRESULT after = E_FAIL;
    // Starts as the opposite of the expected value, so STA at the end can only come from the
    // second query.
    APTTYPE type = APTTYPE_MTA;
    APTTYPEQUALIFIER qualifier{};
    // COM is set up per thread, so a new thread is needed to see the state before the first shell
    // call. The open fails on purpose: the apartment must be there even then.
    std::thread run_thread([&] {
        before = CoGetApartmentType(&type, &qualifier);
        EXPECT_LE(shell_open(path_to_utf8(folder.path() / L"없는 문서.tavtestdoc")), 32);
        after = CoGetApartmentType(&type, &qualifier);
    });
    run_thread.join();
    EXPECT_EQ(before, CO_E_NOTINITIALIZED) << "a fresh thread starts without COM";
    EXPECT_EQ(after, S_OK);
    EXPECT_EQ(type, APTTYPE_STA);
}

}  // namespace
}  // namespace tav
