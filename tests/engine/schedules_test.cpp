/*
 * Drives scheduled macro starts on a fake clock and checks how edited schedules are validated and
 * stored. A schedule is JSON in the macro's "schedule" property, and run_due_schedule writes its
 * own bookkeeping there too: "last" for daily schedules, "last_ts" for intervals. The tests
 * therefore call the check by hand, move the clock and call it again, reading the outcome from the
 * harness's recorded operations and the run log. apply_schedule_command replaces that property as
 * an undoable edit and clears the bookkeeping, which is why the two functions are also tested
 * together.
 */
#include "engine/schedules.h"

#include <gtest/gtest.h>

#include "core/local_time.h"
#include "core/text.h"
#include "engine/editing_support.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/undo.h"
#include "tvr/macro_file.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::EngineHarness;
using test::json_of;
using test::numbered_macro;

std::string local_hm(EngineHarness& h) {
    return format_local_time(h.platform->wall_now(), "%H:%M");
}

// Fractions of a second are dropped because the stored "last_ts" is later compared for equality
// with this value.
double unix_now(EngineHarness& h) {
    return static_cast<double>(
        std::chrono::floor<std::chrono::seconds>(h.platform->wall_now().time_since_epoch()).count());
}

// Passing zero steps gives a macro with nothing to run, which the refused-start test uses.
Macro scheduled(std::string name, Json schedule, std::size_t steps = 1) {
    Macro m = numbered_macro(std::move(name), steps);
    set_macro_property(m, "schedule", std::move(schedule));
    return m;
}

// Adds up the starts of the first two macros only; a start at a higher index would go unnoticed.
std::size_t runs(EngineHarness& h) {
    return h.ops.count("run_macro 0") + h.ops.count("run_macro 1");
}

// Moves the fake clock on, a minute at a time, to the next local 09:00.
void advance_to_nine(EngineHarness& h) {
    // The bound of 1440 one-minute steps covers a whole day, and no step is taken if it is 09:00
    // already. A failed ASSERT leaves just this helper, not the test that called it.
    for (int i = 0; i < 24 * 60 && local_hm(h) != "09:00"; ++i) h.platform->advance(60s);
    ASSERT_EQ(local_hm(h), "09:00");
}

TEST(ScheduleCheck, DailyFiresOnceInItsMinuteAndAnUnpaddedTimeNever) {
    EngineHarness h;
    advance_to_nine(h);
    // The two times differ only in the leading zero. The clock's text is "09:00", so "9:00" is
    // valid JSON that simply matches no minute.
    h.engine.macros = {scheduled("padded", Json{{"mode", "daily"}, {"time", "09:00"}}),
                       scheduled("unpadded", Json{{"mode", "daily"}, {"time", "9:00"}})};

    run_due_schedule(h.engine);
    h.platform->advance(30s);
    // Guards the premise: if the half minute had crossed into 09:01, the second check would prove
    // nothing about firing twice within one minute.
    ASSERT_EQ(local_hm(h), "09:00");
    run_due_schedule(h.engine);
    EXPECT_EQ(h.ops.list(), std::vector<std::string>{"run_macro 0"}) << "once in that minute";
    // "last" holds the date together with the minute, so the same time on the next day counts as a
    // new one.
    EXPECT_EQ(json_get_str(h.engine.macros[0].properties["schedule"], "last"),
              format_local_time(h.platform->wall_now(), "%Y-%m-%d 09:00"));
    EXPECT_TRUE(h.engine.dirty) << "the bookkeeping reaches the file";
    EXPECT_TRUE(h.engine.undo_stack.empty()) << "and is no edit of the user's";
    ASSERT_GE(h.engine.run_log.size(), 1u);
    EXPECT_TRUE(h.engine.run_log.front().ends_with("  ⏰ 예약 실행: padded"));

    // 2880 steps of 30 seconds make exactly one day. The loop meets 09:00 once more and checks
    // more than once within that minute, yet the total rises only from 1 to 2.
    for (int i = 0; i < 24 * 60 * 2; ++i) {
        h.platform->advance(30s);
        run_due_schedule(h.engine);
    }
    EXPECT_EQ(h.ops.count("run_macro 0"), 2u) << "again the next day, once";
    EXPECT_EQ(h.ops.count("run_macro 1"), 0u) << "a time without its leading zero never matches";
}

TEST(ScheduleCheck, OnlyTheFirstDueMacroStartsPerCheck) {
    EngineHarness h;
    // With neither a period nor a last run stored, both macros are due at once. The first check
    // starts macro 0 and stamps it, so on the second check macro 0 is waiting and macro 1 gets its
    // turn.
    h.engine.macros = {scheduled("a", Json{{"mode", "interval"}}),
                       scheduled("b", Json{{"mode", "interval"}})};
    run_due_schedule(h.engine);
    EXPECT_EQ(h.ops.list(), std::vector<std::string>{"run_macro 0"});
    run_due_schedule(h.engine);
    EXPECT_EQ(h.ops.list(), (std::vector<std::string>{"run_macro 0", "run_macro 1"}));
}

TEST(ScheduleCheck, IntervalsUseTheirDefaultsAndStoredLastTimes) {
    struct Case {
        std::string name;
        std::string every_min;               // JSON text, empty for absent
        std::optional<std::string> last_ts;  // JSON text relative: "now-N" or a literal
        std::int64_t due_after;              // seconds after the last run, -1: due at once
    };
    // Periods are in minutes and delays in seconds: 5 gives 300, while 0 and -4 are raised to 1
    // and give 60. A missing period and 2.5 both fall back to 30 minutes, hence 1800. An
    // unreadable last time is treated like a macro that has not run yet.
    const std::vector<Case> cases = {
        {"never ran", "5", std::nullopt, -1},         {"five minutes", "5", "now", 300},
        {"zero counts as one", "0", "now", 60},       {"negative counts as one", "-4", "now", 60},
        {"missing is half an hour", "", "now", 1800}, {"float period is no whole number", "2.5", "now", 1800},
        {"text of digits", "5", "\"now\"", 300},      {"text that is no number", "5", "\"gestern\"", -1},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        const double now = unix_now(h);
        Json schedule{{"mode", "interval"}};
        if (!c.every_min.empty()) schedule["every_min"] = json_of(c.every_min);
        if (c.last_ts == "now") schedule["last_ts"] = json_float(now);
        // The digits are padded with spaces to show that a last time stored as text is trimmed
        // before it is parsed.
        if (c.last_ts == "\"now\"") schedule["last_ts"] = fmt(" {} ", static_cast<std::int64_t>(now));
        if (c.last_ts == "\"gestern\"") schedule["last_ts"] = "gestern";
        h.engine.macros = {scheduled("m", schedule)};

        run_due_schedule(h.engine);
        // After a start, "last_ts" must be a JSON float of the current second, even where it was
        // absent or unreadable text before.
        if (c.due_after < 0) {
            EXPECT_EQ(runs(h), 1u) << c.name;
            EXPECT_TRUE(json_equal(h.engine.macros[0].properties["schedule"]["last_ts"], json_float(now)))
                << c.name;
            continue;
        }
        EXPECT_EQ(runs(h), 0u) << c.name;
        // Tests both sides of the limit. For five minutes the check at 299 seconds must start
        // nothing and the one at 300 must start the macro, so the limit itself counts as due.
        h.platform->advance(std::chrono::seconds(c.due_after - 1));
        run_due_schedule(h.engine);
        EXPECT_EQ(runs(h), 0u) << c.name << ": one second early";
        h.platform->advance(1s);
        run_due_schedule(h.engine);
        EXPECT_EQ(runs(h), 1u) << c.name;
    }
}

TEST(ScheduleCheck, AMacroThatCannotStartIsLoggedAndNotRetriedBeforeItsTime) {
    EngineHarness h;
    h.ops.run_message = "동작이 없습니다. 먼저 동작을 추가하세요";
    // The start is stamped before or regardless of its outcome: the second check finds a
    // ten-minute period that has barely begun and neither tries nor logs again.
    h.engine.macros = {scheduled("빈 매크로", Json{{"mode", "interval"}, {"every_min", json_uint(10)}}, 0)};
    run_due_schedule(h.engine);
    run_due_schedule(h.engine);
    ASSERT_EQ(h.engine.run_log.size(), 2u);
    EXPECT_TRUE(h.engine.run_log[0].ends_with("  ⏰ 예약 실행: 빈 매크로"));
    EXPECT_TRUE(h.engine.run_log[1].ends_with("  동작이 없습니다. 먼저 동작을 추가하세요"));
    EXPECT_EQ(h.ops.count("run_macro 0"), 1u);
}

TEST(ScheduleCheck, MalformedSchedulesAreNeverDue) {
    EngineHarness h;
    // Covers a schedule that is no object, one switched off, a mode that is a number and a time
    // that is a number. Each is passed over without a start and without marking the file as
    // changed.
    h.engine.macros = {scheduled("a", Json("daily")), scheduled("b", Json{{"mode", "off"}}),
                       scheduled("c", Json{{"mode", 3}}),
                       scheduled("d", Json{{"mode", "daily"}, {"time", 900}})};
    run_due_schedule(h.engine);
    EXPECT_TRUE(h.ops.list().empty());
    EXPECT_FALSE(h.engine.dirty);
}

TEST(ScheduleCheck, BookkeepingSurvivesASaveAndRestart) {
    EngineHarness h;
    const std::string hm = local_hm(h);
    // The time is taken from the current clock, so the schedule is due without moving it. The
    // empty "last" is what applying an edited schedule stores.
    h.engine.macros = {
        scheduled("m", Json{{"mode", "daily"}, {"time", hm}, {"every_min", json_uint(30)}, {"last", ""}})};
    run_due_schedule(h.engine);
    ASSERT_EQ(h.ops.count("run_macro 0"), 1u);
    ASSERT_TRUE(h.engine.dirty);

    // What the autosave writes, read back by the next start of the program.
    const auto path = h.folder / "예약.tvr";
    tvr::MacroFile file;
    file.version = std::string(kProgramVersion);
    file.macros = h.engine.macros;
    ASSERT_TRUE(tvr::write_macro_file(path, file, false));
    auto read = tvr::read_macro_file(path);
    ASSERT_TRUE(read.has_value());

    EngineHarness restarted;
    restarted.engine.macros = read->macros;
    // Neither harness moves its clock, so the only thing holding the macro back is the "last"
    // value that went through the file.
    run_due_schedule(restarted.engine);
    EXPECT_TRUE(restarted.ops.list().empty()) << "the same minute does not fire twice across a restart";
}

TEST(ScheduleCommand, StoresTheEditedScheduleOrRefuses) {
    struct Case {
        std::string edited;  // JSON text
        std::string stored;  // JSON text; empty when refused
        std::string message;
    };
    const std::string time_msg = "시각은 09:00 형식으로 입력하세요.";
    const std::string period_msg = "실행 간격에 1분 이상의 정수를 입력하세요.";
    // A daily time is trimmed and padded, so "7:3" is stored as "07:03", and null becomes "09:00".
    // In interval mode the time is kept unchecked. A period of 0 counts as not given and becomes
    // 30, while -5 is raised to 1; run_due_schedule differs here and reads a stored 0 as one
    // minute. 15.0 is refused because it is a float, but the text " 15 " is accepted. Switching
    // off keeps nothing but the mode.
    const std::vector<Case> cases = {
        {R"({"mode":"daily","time":"7:3","every_min":60})",
         R"({"every_min":60,"last":"","mode":"daily","time":"07:03"})", ""},
        {R"({"mode":"daily","time":" 23 : 59 "})",
         R"({"every_min":30,"last":"","mode":"daily","time":"23:59"})", ""},
        {R"({"mode":"daily","time":"+9:05"})", R"({"every_min":30,"last":"","mode":"daily","time":"09:05"})",
         ""},
        {R"({"mode":"daily","time":null})", R"({"every_min":30,"last":"","mode":"daily","time":"09:00"})",
         ""},
        {R"({"mode":"daily","time":"24:00"})", "", time_msg},
        {R"({"mode":"daily","time":"12:60"})", "", time_msg},
        {R"({"mode":"daily","time":"12"})", "", time_msg},
        {R"({"mode":"daily","time":"ab:cd"})", "", time_msg},
        {R"({"mode":"daily","time":"12:30:00"})", "", time_msg},
        {R"({"mode":"daily","time":"256:00"})", "", time_msg},
        {R"({"mode":"daily","time":true})", "", time_msg},
        {R"({"mode":"interval","time":" 아무 말 ","every_min":0})",
         R"({"every_min":30,"last":"","mode":"interval","time":"아무 말"})", ""},
        {R"({"mode":"interval","every_min":-5})",
         R"({"every_min":1,"last":"","mode":"interval","time":"09:00"})", ""},
        {R"({"mode":"interval","every_min":" 15 "})",
         R"({"every_min":15,"last":"","mode":"interval","time":"09:00"})", ""},
        {R"({"mode":"interval","every_min":2.5})", "", period_msg},
        {R"({"mode":"interval","every_min":15.0})", "", period_msg},
        {R"({"mode":"interval","every_min":true})", "", period_msg},
        {R"({"mode":"interval","every_min":"abc"})", "", period_msg},
        {R"({"mode":"off","time":"07:00","every_min":5})", R"({"mode":"off"})", ""},
        {R"({"mode":"weekly"})", "", "실행 방식에서 ‘사용 안 함’, ‘매일’, ‘주기’ 중 하나를 선택하세요."},
        {R"("daily")", "", "실행 방식에서 ‘사용 안 함’, ‘매일’, ‘주기’ 중 하나를 선택하세요."},
    };
    for (const auto& c : cases) {
        EngineHarness h;
        // The old schedule carries both kinds of bookkeeping. The expected results have an empty
        // "last" and no "last_ts", so applying an edit must discard them instead of merging.
        h.engine.macros = {
            scheduled("m", json_of(R"({"mode":"daily","time":"08:00","last":"x","last_ts":5.0})"))};
        const auto message = apply_schedule_command(h.engine, 0, json_of(c.edited));
        if (c.stored.empty()) {
            EXPECT_EQ(message, c.message) << c.edited;
            EXPECT_TRUE(h.engine.undo_stack.empty()) << c.edited;
            EXPECT_FALSE(h.engine.dirty) << c.edited;
            continue;
        }
        EXPECT_EQ(message, std::nullopt) << c.edited;
        const Json& got = h.engine.macros[0].properties["schedule"];
        // The written text is compared as well as the value, so the stored form is pinned down
        // too.
        EXPECT_EQ(json_write(got), json_write(json_of(c.stored))) << c.edited;
        EXPECT_TRUE(json_equal(got, json_of(c.stored))) << c.edited;
        EXPECT_EQ(test::undo_labels(h.engine), std::vector<std::string>{"예약 실행"});
        EXPECT_TRUE(h.engine.dirty);
    }
    EngineHarness h;
    // Without macros, index 0 is out of range and yields a message instead of an access.
    EXPECT_EQ(apply_schedule_command(h.engine, 0, json_of(R"({"mode":"off"})")), "매크로를 선택하세요");
}

TEST(ScheduleCommand, ReappliedDailyScheduleMayRunAgainInTheSameMinute) {
    EngineHarness h;
    const std::string hm = local_hm(h);
    h.engine.macros = {numbered_macro("m", 1)};
    const Json edited{{"mode", "daily"}, {"time", hm}};
    ASSERT_EQ(apply_schedule_command(h.engine, 0, edited), std::nullopt);
    run_due_schedule(h.engine);
    run_due_schedule(h.engine);
    // Applying the same schedule again empties "last". The second check above was blocked by it,
    // so the total of 2 is one run for each application.
    ASSERT_EQ(apply_schedule_command(h.engine, 0, edited), std::nullopt);
    run_due_schedule(h.engine);
    EXPECT_EQ(h.ops.count("run_macro 0"), 2u);
}

TEST(MacroSchedule, FallsBackToOff) {
    std::vector<Macro> macros = {scheduled("a", Json("daily")), scheduled("b", Json{{"mode", "interval"}})};
    // A schedule that is no object and an index past the end both read as off. A valid schedule
    // comes back as it is, with no defaults filled in.
    EXPECT_TRUE(json_equal(macro_schedule(macros, 0), Json{{"mode", "off"}}));
    EXPECT_TRUE(json_equal(macro_schedule(macros, 1), Json{{"mode", "interval"}}));
    EXPECT_TRUE(json_equal(macro_schedule(macros, 2), Json{{"mode", "off"}}));
}

}  // namespace
}  // namespace tav
