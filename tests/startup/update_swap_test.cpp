/*
 * An in-memory folder takes the place of the disk while apply_pending_update reads a reservation,
 * sets the running executable aside as the old copy, moves the staged file into its place and
 * starts it. FakeSwap holds the files, the calls that are to fail, and a record of starts and log
 * lines. A test seeds that state, makes one call and compares what each path holds afterwards, so
 * a half-finished swap or rollback shows up as content in the wrong place. The process id argument
 * is tested separately, without the folder.
 */
#include "startup/update_swap.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/path.h"

namespace tav::startup {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// kFolder has to stay first: the paths below are built from it, and globals in one source file are
// initialised in the order they are written.
const fs::path kFolder = path_from_utf8("/앱/tavrune");
const fs::path kExe = kFolder / "tavrune.exe";
const fs::path kOld = kFolder / "tavrune.exe.old";
const fs::path kStaged = kFolder / "tavrune_v14.2.0.exe.part";
const fs::path kPending = kFolder / "update.pending";

// Files as a map of name to content; any call can be made to fail, as a file in use
// or a refused rename would on Windows.
class FakeSwap final : public SwapSystem {
  public:
    std::map<std::string, std::string> files;
    // Entries use bare file names, whereas the keys of files are full paths. An entry is not used
    // up by a match, so a repeated call fails again.
    std::set<std::string> failing;  // "read", "remove NAME", "rename FROM -> TO", "start"
    std::vector<std::string> log_lines;
    std::vector<Args> started;

    bool exists(const fs::path& path) override { return files.contains(path_to_utf8(path)); }
    std::expected<std::string, std::string> read(const fs::path& path) override {
        if (failing.contains("read")) return std::unexpected(std::string("읽기 거부"));
        // A path with no entry makes at() throw std::out_of_range, which fails the test, so the
        // swap has to know that the file exists before it reads it.
        return files.at(path_to_utf8(path));
    }
    std::expected<void, std::string> remove(const fs::path& path) override {
        if (failing.contains("remove " + file_name_utf8(path)))
            return std::unexpected(std::string("사용 중"));
        // Removing a file that is not there succeeds, so clearing an old copy needs no earlier
        // swap to have left one.
        files.erase(path_to_utf8(path));
        return {};
    }
    std::expected<void, std::string> rename(const fs::path& from, const fs::path& to) override {
        if (failing.contains("rename " + file_name_utf8(from) + " -> " + file_name_utf8(to))) {
            return std::unexpected("옮기기 실패 " + file_name_utf8(from));
        }
        // Giving the extracted node a new key moves the content without copying it. A taken target
        // is an error, so an old copy left by an earlier swap has to be removed before the
        // executable can be renamed to that name.
        auto node = files.extract(path_to_utf8(from));
        if (node.empty() || files.contains(path_to_utf8(to))) return std::unexpected(std::string("없음"));
        node.key() = path_to_utf8(to);
        files.insert(std::move(node));
        return {};
    }
    std::expected<void, std::string> start(const fs::path& exe, const Args& args) override {
        if (failing.contains("start")) return std::unexpected(std::string("시작 실패"));
        // Checked at the moment of launch, because the final state of the folder could not reveal
        // a start made before the staged file was in place.
        EXPECT_EQ(files.at(path_to_utf8(exe)), "new");
        started.push_back(args);
        return {};
    }
    void log(std::string_view message) override { log_lines.emplace_back(message); }

    std::string at(const fs::path& p) const {
        const auto it = files.find(path_to_utf8(p));
        return it == files.end() ? "<none>" : it->second;
    }
};

// Sets up the folder as it is just before a swap, with no old copy. The contents "current" and
// "new" name the two versions, so they can be followed through the renames.
FakeSwap staged_swap(std::string reservation) {
    FakeSwap s;
    s.files[path_to_utf8(kExe)] = "current";
    s.files[path_to_utf8(kStaged)] = "new";
    s.files[path_to_utf8(kPending)] = std::move(reservation);
    return s;
}

// The path stands on the first line and the version on the second. The version line is optional: a
// reservation holding the bare path is accepted too.
std::string reservation_for(const fs::path& staged) {
    return path_to_utf8(staged) + "\n14.2.0\n";
}

TEST(UpdateSwap, ASwapKeepsTheOldVersionAndStartsTheNewWithTheSameArguments) {
    FakeSwap s = staged_swap(reservation_for(kStaged));
    // The leftover copy must give way: after the swap kOld holds "current" instead of this text.
    s.files[path_to_utf8(kOld)] = "from an earlier swap";
    const Args args = {"--skip-update", "C:\\내 매크로\\a b.tvr", "--wait-pid", "12"};
    EXPECT_TRUE(apply_pending_update(s, kExe, args));
    EXPECT_EQ(s.at(kExe), "new");
    EXPECT_EQ(s.at(kOld), "current");
    EXPECT_EQ(s.at(kStaged), "<none>");
    EXPECT_EQ(s.at(kPending), "<none>");
    // Comparing with a list of one element proves a single start as well as unchanged arguments,
    // including --skip-update and --wait-pid.
    EXPECT_EQ(s.started, std::vector<Args>{args});
    EXPECT_TRUE(s.log_lines.empty());
}

TEST(UpdateSwap, NothingHappensWithoutAReservationOrAnExecutablePath) {
    FakeSwap s;
    s.files[path_to_utf8(kExe)] = "current";
    EXPECT_FALSE(apply_pending_update(s, kExe, {}));
    FakeSwap t = staged_swap(reservation_for(kStaged));
    EXPECT_FALSE(apply_pending_update(t, std::nullopt, {}));
    EXPECT_FALSE(apply_pending_update(t, fs::path("tavrune.exe"), {})) << "no parent folder";
    // Without a usable executable path the reservation is left alone, so a later start can still
    // apply it.
    EXPECT_EQ(t.at(kPending), reservation_for(kStaged));
    EXPECT_TRUE(s.log_lines.empty());
    EXPECT_TRUE(t.log_lines.empty());
}

TEST(UpdateSwap, TheReservationIsReadThroughItsByteOrderMarkBlanksAndLineEnds) {
    // The rows cover two byte order marks in a row with blanks and CRLF line ends, a path with
    // neither line end nor version, and a leading tab.
    for (const std::string& text : {"\xEF\xBB\xBF\xEF\xBB\xBF  " + path_to_utf8(kStaged) + "  \r\n14.2.0\r\n",
                                    path_to_utf8(kStaged), "\t" + path_to_utf8(kStaged) + "\n"}) {
        FakeSwap s = staged_swap(text);
        EXPECT_TRUE(apply_pending_update(s, kExe, {})) << text;
        EXPECT_EQ(s.at(kExe), "new");
    }
}

TEST(UpdateSwap, ARejectedReservationIsDeletedAndLoggedOnce) {
    const std::string rejected = "업데이트 파일을 바꾸지 못했습니다: 예약된 업데이트 파일을 찾지 못했습니다.";
    struct Case {
        std::string label;
        std::string reservation;
    };
    // Whatever the reason for the refusal, the outcome is the same: the reservation is used up, so
    // the next start does not meet it again, one common message is logged, and neither the
    // executable nor the staged file is touched.
    const std::vector<Case> cases = {
        {"outside the folder", reservation_for(path_from_utf8("/다른 곳/tavrune_v14.2.0.exe.part"))},
        {"in a sub-folder", reservation_for(kFolder / "sub" / "tavrune_v14.2.0.exe.part")},
        {"another name", reservation_for(kFolder / "evil.exe")},
        {"not .exe.part", reservation_for(kFolder / "tavrune_v14.2.0.exe")},
        {"missing file", reservation_for(kFolder / "tavrune_v99.exe.part")},
        {"empty", ""},
        {"relative", "tavrune_v14.2.0.exe.part\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeSwap s = staged_swap(c.reservation);
        EXPECT_FALSE(apply_pending_update(s, kExe, {}));
        EXPECT_EQ(s.at(kPending), "<none>");
        EXPECT_EQ(s.at(kExe), "current");
        EXPECT_EQ(s.at(kStaged), "new") << "left in place";
        EXPECT_EQ(s.log_lines, std::vector<std::string>{rejected});
    }
}

// Each failure of the swap rolls back as far as it can and leaves its lines in the log.
TEST(UpdateSwap, FailuresRollBackAndLog) {
    struct Case {
        std::string label;
        std::string reservation;
        std::set<std::string> failing;
        std::string exe, old, staged, pending;
        // Order matters: a failed restore is logged before the error that caused the rollback,
        // because the rollback runs first and the cause is reported last.
        std::vector<std::string> log;
    };
    const std::string good = reservation_for(kStaged);
    const std::string none = "<none>";
    // The rows follow the order of the swap. In the first three the reservation survives; from
    // "old copy in use" on it is gone, which shows that it is deleted before any executable is
    // moved. Undoing a failed start first returns the new file to its staged name, then the old
    // one to the executable's name. If the first rename fails the second is not reported: "new"
    // stays at the executable's path and "current" stays in the old copy.
    const std::vector<Case> cases = {
        {"unreadable reservation",
         good,
         {"read"},
         "current",
         none,
         "new",
         good,
         {"업데이트 파일을 바꾸지 못했습니다: 읽기 거부"}},
        {"reservation not UTF-8",
         "\xFF\xFE" + good,
         {},
         "current",
         none,
         "new",
         "\xFF\xFE" + good,
         {"업데이트 파일을 바꾸지 못했습니다: update.pending 파일이 UTF-8 글이 아닙니다."}},
        {"reservation cannot be deleted",
         good,
         {"remove update.pending"},
         "current",
         none,
         "new",
         good,
         {"업데이트 파일을 바꾸지 못했습니다: 사용 중"}},
        {"old copy in use",
         good,
         {"remove tavrune.exe.old"},
         "current",
         "older",
         "new",
         none,
         {"업데이트 파일을 바꾸지 못했습니다: 사용 중"}},
        {"executable cannot be set aside",
         good,
         {"rename tavrune.exe -> tavrune.exe.old"},
         "current",
         none,
         "new",
         none,
         {"업데이트 파일을 바꾸지 못했습니다: 옮기기 실패 tavrune.exe"}},
        {"staged file cannot take its place",
         good,
         {"rename tavrune_v14.2.0.exe.part -> tavrune.exe"},
         "current",
         none,
         "new",
         none,
         {"업데이트 파일을 바꾸지 못했습니다: 옮기기 실패 tavrune_v14.2.0.exe.part"}},
        {"staged file stuck and the old one too",
         good,
         {"rename tavrune_v14.2.0.exe.part -> tavrune.exe", "rename tavrune.exe.old -> tavrune.exe"},
         none,
         "current",
         "new",
         none,
         {"이전 실행 파일을 복원하지 못했습니다: 옮기기 실패 tavrune.exe.old",
          "업데이트 파일을 바꾸지 못했습니다: 옮기기 실패 tavrune_v14.2.0.exe.part"}},
        {"new version does not start",
         good,
         {"start"},
         "current",
         none,
         "new",
         none,
         {"업데이트 파일을 바꾸지 못했습니다: 시작 실패"}},
        {"does not start, new one stuck in place",
         good,
         {"start", "rename tavrune.exe -> tavrune_v14.2.0.exe.part"},
         "new",
         "current",
         none,
         none,
         {"이전 실행 파일을 복원하지 못했습니다: 옮기기 실패 tavrune.exe",
          "업데이트 파일을 바꾸지 못했습니다: 시작 실패"}},
        {"does not start, old one stuck aside",
         good,
         {"start", "rename tavrune.exe.old -> tavrune.exe"},
         none,
         "current",
         "new",
         none,
         {"이전 실행 파일을 복원하지 못했습니다: 옮기기 실패 tavrune.exe.old",
          "업데이트 파일을 바꾸지 못했습니다: 시작 실패"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeSwap s = staged_swap(c.reservation);
        // Only this row needs an old copy, whose content "older" must survive the refused removal.
        // The row is found by its label, so the two texts have to change together.
        if (c.label == "old copy in use") s.files[path_to_utf8(kOld)] = "older";
        s.failing = c.failing;
        EXPECT_FALSE(apply_pending_update(s, kExe, {"--tray"}));
        EXPECT_EQ(s.at(kExe), c.exe);
        EXPECT_EQ(s.at(kOld), c.old);
        EXPECT_EQ(s.at(kStaged), c.staged);
        EXPECT_EQ(s.at(kPending), c.pending);
        EXPECT_EQ(s.log_lines, c.log);
    }
}

TEST(UpdateSwap, WaitPidTakesTheFirstFlagsPlainNumber) {
    struct Case {
        Args args;
        std::optional<std::uint32_t> pid;
    };
    // The first --wait-pid decides, so "+77" followed by a later "5" gives 77. The number must fit
    // 32 unsigned bits: 4294967295 is accepted, and 4294967296 gives no value instead of wrapping
    // to 0. A flag at the end with nothing after it gives no value either.
    const std::vector<Case> cases = {
        {{"--wait-pid", "1234"}, 1234},
        {{"--wait-pid", "+77", "--wait-pid", "5"}, 77},
        {{"--wait-pid", "4294967295"}, 4294967295u},
        {{"--wait-pid", "4294967296"}, std::nullopt},
        {{"--wait-pid", "-5"}, std::nullopt},
        {{"--wait-pid", ""}, std::nullopt},
        {{"--wait-pid", "12a"}, std::nullopt},
        {{"--wait-pid", "+"}, std::nullopt},
        {{"--wait-pid"}, std::nullopt},
        {{"--WAIT-PID", "5"}, std::nullopt},
        {{"5"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(wait_pid_argument(c.args), c.pid) << testing::PrintToString(c.args);
}

}  // namespace
}  // namespace tav::startup
