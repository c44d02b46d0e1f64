/*
 * Covers two kinds of log: the list in memory, capped at 2000 entries, and the file tavrune.log in
 * a given folder. The file gets both update events and run results, each added at the end. Times
 * vary from run to run, so lines are matched by pattern or by their fixed parts.
 */
#include "log/run_log.h"

#include <gtest/gtest.h>

#include <regex>

#include "model/storage_support.h"

namespace tav {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

TEST(RunLog, LinesCarryTheTimeAndTheOldestGoesAtTwoThousand) {
    RunLog log;
    // Five more than the cap, so entries 0 to 4 drop out and the list runs from 5 to 2004.
    for (int i = 0; i < 2005; ++i) append_log_line(log, "줄 " + std::to_string(i));
    ASSERT_EQ(log.size(), 2000u);
    const std::regex line(R"(\d\d:\d\d:\d\d  줄 (\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(log.front(), m, line)) << log.front();
    EXPECT_EQ(m[1], "5");
    ASSERT_TRUE(std::regex_match(log.back(), m, line)) << log.back();
    EXPECT_EQ(m[1], "2004");

    // A text with a line break is still one entry with one time in front, and the size stays at
    // the cap.
    append_log_line(log, "둘째 줄\n셋째 줄");
    EXPECT_EQ(log.size(), 2000u);
    EXPECT_TRUE(log.back().ends_with("  둘째 줄\n셋째 줄"));
}

TEST(RunLog, UpdateEventsAppendToTheLogFile) {
    TempFolder dir;
    log_update_event(dir.path(), "14.2.0 설치 준비");
    write_bytes(dir / "other", "");
    log_update_event(dir.path(), "되돌림");
    log_run_result(dir.path(), "완료: 로그인");
    const std::string text = read_bytes(dir / "tavrune.log");
    // Update events carry date and time in brackets, while a run result has only the time. The
    // match covers the whole text, so a stray or missing line break fails too.
    const std::regex expected(
        "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] 업데이트 — 14\\.2\\.0 설치 준비\n"
        "\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\] 업데이트 — 되돌림\n"
        "\\d\\d:\\d\\d:\\d\\d  완료: 로그인\n");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(RunLog, ExistingLogIsOnlyAppendedToAndUnwritableFolderIsSilent) {
    TempFolder dir;
    write_bytes(dir / "tavrune.log", "이전 내용\n");
    log_update_event(dir.path(), "x");
    const std::string text = read_bytes(dir / "tavrune.log");
    EXPECT_TRUE(text.starts_with("이전 내용\n["));
    EXPECT_TRUE(text.ends_with("] 업데이트 — x\n"));
    log_update_event(dir / "없는 폴더", "x");  // dropped, no crash, nothing made
    EXPECT_FALSE(std::filesystem::exists(dir / "없는 폴더"));
}

}  // namespace
}  // namespace tav
