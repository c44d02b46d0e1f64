/*
 * Tests that usage events are counted per calendar day, capped, merged, moved from session days to
 * stored days and pruned, and that names and run-error messages map to the expected enum values.
 * The fixture tests work on process-wide state: they install a TelemetryState and a fake date
 * source, make counting calls, then read the result back through lock_telemetry(). The date lives
 * in one atomic day number, so a test crosses midnight by changing it. Most merge, flush and prune
 * tests use local objects instead and need neither clock nor lock. The last test joins both halves
 * in order: count, change the date, update current_day, flush, prune, and flush again without a
 * limit.
 */
#include "telemetry/telemetry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tav {
namespace {

using namespace std::chrono;

constexpr LocalDate ymd(int y, unsigned m, unsigned d) {
    return LocalDate{year{y}, month{m}, day{d}};
}

// The clock the counting code reads, moved by the tests.
std::atomic<int> g_fake_day{static_cast<int>(sys_days{ymd(2024, 5, 10)}.time_since_epoch().count())};
// Turns the stored day number back into a calendar date. It is installed as a plain function
// pointer, so it can carry no state of its own and reads the global instead.
LocalDate fake_today() {
    return LocalDate{sys_days{days{g_fake_day.load()}}};
}
// The date is kept as days since 1970-01-01, which fits one atomic integer. Threads that count
// while reading the clock therefore never see a half-written date.
void set_fake_today(LocalDate date) {
    g_fake_day = static_cast<int>(sys_days{date}.time_since_epoch().count());
}

// Installs a fresh state (or none) and a fake clock; leaves the process-wide
// slot empty and the system clock back in place afterwards.
class TelemetryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        telemetry_set_date_source(&fake_today);
        // The day number outlives a test, so a test that moved the date would otherwise hand its
        // date to the next one.
        set_fake_today(ymd(2024, 5, 10));
        // Empties the optional, so a test that calls no install() runs with no state at all.
        lock_telemetry().state().reset();
    }
    void TearDown() override {
        lock_telemetry().state().reset();
        telemetry_set_date_source(nullptr);
    }

    // Takes current_day from the fake clock at the time of the call, so a test that wants another
    // starting day must set the date first. Both day maps start empty.
    static void install(bool enabled) {
        TelemetryState state;
        state.install_id = "0123456789abcdef0123456789abcdef";
        state.current_day = fake_today();
        state.enabled = enabled;
        // The state is built before the lock is taken. The guard is a temporary, held only until
        // the end of this statement.
        lock_telemetry().state() = std::move(state);
    }
    // Dereferences the optional, so install() must have run before.
    static void set_enabled(bool enabled) { lock_telemetry().state()->enabled = enabled; }
    // Returns a copy, so the caller can inspect the map after the guard is gone.
    static std::map<LocalDate, Counts> session() { return lock_telemetry().state()->session_days; }
    // Gives one day's session counts by value, or empty counts when the day has no entry. An empty
    // result therefore does not prove that the entry exists; tests that care look at the map from
    // session().
    static Counts session_day(LocalDate date) {
        auto guard = lock_telemetry();
        const auto& days = guard.state()->session_days;
        // Uses find, not operator[], so that looking at a day does not add it to the map. The
        // returned copy is made before the guard is released.
        const auto it = days.find(date);
        return it == days.end() ? Counts{} : it->second;
    }
};

// --- The fixed lists ---------------------------------------------------------

TEST(UsageLists, NamesSitAtTheirIndices) {
    // The sizes are pinned first because the loops below run over the expected tables and would
    // not notice extra names at the end of a list.
    EXPECT_EQ(USAGE_FEATURE_NAMES.size(), 9u);
    EXPECT_EQ(USAGE_STEP_KIND_NAMES.size(), 13u);
    EXPECT_EQ(USAGE_ERROR_KIND_NAMES.size(), 5u);

    const std::pair<UsageFeature, std::string_view> features[] = {
        {UsageFeature::Record, "record"},        {UsageFeature::Turbo, "turbo"},
        {UsageFeature::AutoTurbo, "auto_turbo"}, {UsageFeature::ScheduleRun, "schedule_run"},
        {UsageFeature::DataRows, "data_rows"},   {UsageFeature::DryRun, "dry_run"},
        {UsageFeature::Check, "check"},          {UsageFeature::Sync, "sync"},
        {UsageFeature::Capture, "capture"},
    };
    // Ties four things to the same index: the enumerator's value, the name it gives, the list
    // entry and the reverse lookup. Turbo, for example, must be 1, give "turbo", sit at entry 1
    // and be found again by that name.
    for (std::size_t i = 0; i < std::size(features); ++i) {
        const auto [feature, name] = features[i];
        EXPECT_EQ(static_cast<std::size_t>(feature), i) << name;
        EXPECT_EQ(usage_name(feature), name);
        EXPECT_EQ(USAGE_FEATURE_NAMES[i], name);
        EXPECT_EQ(usage_feature_from_name(name), feature);
    }

    const std::string_view kinds[] = {"mouse",      "key",        "text",   "delay",    "activate",
                                      "wait_pixel", "find_image", "run",    "if_start", "loop_start",
                                      "data_start", "call",       "divider"};
    // Here the enum values are made by casting the index, so the loop proves that names and
    // numbers agree but says nothing about the enumerators' own spelling.
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        EXPECT_EQ(USAGE_STEP_KIND_NAMES[i], kinds[i]);
        EXPECT_EQ(usage_step_kind_from_name(kinds[i]), static_cast<UsageStepKind>(i)) << kinds[i];
        EXPECT_EQ(usage_name(static_cast<UsageStepKind>(i)), kinds[i]);
    }
    // Ties two enumerators to their numbers, which the loop above cannot do: "find_image" is entry
    // 6 and "divider" is entry 12, the last of thirteen.
    EXPECT_EQ(static_cast<int>(UsageStepKind::FindImage), 6);
    EXPECT_EQ(static_cast<int>(UsageStepKind::Divider), 12);

    const std::pair<UsageErrorKind, std::string_view> errors[] = {
        {UsageErrorKind::WindowNotFound, "window_not_found"},
        {UsageErrorKind::ImageNotFound, "image_not_found"},
        {UsageErrorKind::PixelTimeout, "pixel_timeout"},
        {UsageErrorKind::RunFailed, "run_failed"},
        {UsageErrorKind::Other, "other"},
    };
    for (std::size_t i = 0; i < std::size(errors); ++i) {
        const auto [kind, name] = errors[i];
        EXPECT_EQ(static_cast<std::size_t>(kind), i) << name;
        EXPECT_EQ(usage_name(kind), name);
        EXPECT_EQ(usage_error_kind_from_name(name), kind);
    }

    // Callers also pass a category together with a raw index, so the category numbers are fixed as
    // well.
    EXPECT_EQ(static_cast<int>(UsageCategory::Runs), 0);
    EXPECT_EQ(static_cast<int>(UsageCategory::Features), 1);
    EXPECT_EQ(static_cast<int>(UsageCategory::Kinds), 2);
    EXPECT_EQ(static_cast<int>(UsageCategory::Errors), 3);
}

TEST(UsageLists, LookupsAreExactAndCaseSensitive) {
    // Near misses: other case, stray blanks, a mere beginning of a name ("wait" for "wait_pixel"),
    // one letter too many ("records"), and block words such as "else" and "if_end" that are not in
    // the lists.
    for (const std::string_view name : {"", "Mouse", "MOUSE", "mouse ", " key", "else", "if_end", "loop_end",
                                        "data_end", "wait", "records"}) {
        EXPECT_FALSE(usage_step_kind_from_name(name)) << name;
        EXPECT_FALSE(usage_feature_from_name(name)) << name;
        EXPECT_FALSE(usage_error_kind_from_name(name)) << name;
    }
    EXPECT_FALSE(usage_feature_from_name("mouse"));  // a name of another list
}

// --- Run-error classification ---------------------------------------------------

TEST(ClassifyRunError, FirstMatchingBeginningDecides) {
    struct Case {
        std::string_view message;
        UsageErrorKind kind;
    };
    // The activation message needs both its beginning and the exact ending in brackets to count as
    // a missing window. A trailing blank, a lost closing bracket or the ending alone gives Other.
    // The remaining kinds are decided by their beginning only, down to its colon or final blank.
    const Case cases[] = {
        {"기준 창을 찾을 수 없습니다: 메모장", UsageErrorKind::WindowNotFound},
        {"기준 창을 찾을 수 없습니다:", UsageErrorKind::WindowNotFound},
        {"창을 활성화하지 못했습니다: 메모장 (그런 제목의 창이 없음)", UsageErrorKind::WindowNotFound},
        {"창을 활성화하지 못했습니다: (그런 제목의 창이 없음)", UsageErrorKind::WindowNotFound},
        // Activation failed for another reason: the window exists.
        {"창을 활성화하지 못했습니다: 메모장", UsageErrorKind::Other},
        {"창을 활성화하지 못했습니다: 메모장 (그런 제목의 창이 없음) ", UsageErrorKind::Other},
        {"창을 활성화하지 못했습니다: 메모장 (그런 제목의 창이 없음", UsageErrorKind::Other},
        {"메모장 (그런 제목의 창이 없음)", UsageErrorKind::Other},
        {"이미지를 찾지 못했습니다: 버튼.png", UsageErrorKind::ImageNotFound},
        {"색 대기 시간 초과 (120, 40)", UsageErrorKind::PixelTimeout},
        {"색 대기 시간 초과 ", UsageErrorKind::PixelTimeout},
        {"색 대기 시간 초과", UsageErrorKind::Other},  // the final blank is part of the prefix
        {"색 대기 시간 초과: 3초", UsageErrorKind::Other},
        {"실행할 수 없습니다: notepad.exe", UsageErrorKind::RunFailed},
        {"실행할 수 없습니다", UsageErrorKind::Other},
        {" 실행할 수 없습니다: notepad.exe", UsageErrorKind::Other},  // beginnings only, no trimming
        {"오류: 실행할 수 없습니다: notepad.exe", UsageErrorKind::Other},
        {"매크로 호출이 너무 깊습니다 (순환 호출인지 확인하세요)", UsageErrorKind::Other},
        {"", UsageErrorKind::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_run_error(c.message), c.kind) << c.message;
}

TEST_F(TelemetryTest, CountRunErrorCountsTheClassifiedKind) {
    install(true);
    count_run_error("이미지를 찾지 못했습니다: a.png");
    count_run_error("이미지를 찾지 못했습니다: b.png");
    count_run_error("창을 활성화하지 못했습니다: 메모장 (그런 제목의 창이 없음)");
    count_run_error("창을 활성화하지 못했습니다: 메모장");
    const Counts today = session_day(ymd(2024, 5, 10));
    // The two image messages add up under one kind, and the activation message without the
    // bracketed ending goes to Other.
    const std::map<UsageErrorKind, std::uint32_t> expected = {
        {UsageErrorKind::WindowNotFound, 1}, {UsageErrorKind::ImageNotFound, 2}, {UsageErrorKind::Other, 1}};
    EXPECT_EQ(today.errors, expected);
    // Counting an error does not count a run as well.
    EXPECT_EQ(today.runs, 0u);
}

// --- Counting -----------------------------------------------------------------

TEST_F(TelemetryTest, NothingIsCountedBeforeTheStateIsInstalled) {
    // SetUp left the slot empty, so these calls must neither fail nor create a state on their own.
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_count(UsageFeature::Record);
    telemetry_count_kind("mouse");
    count_run_error("x");
    EXPECT_FALSE(lock_telemetry().state().has_value());
}

TEST_F(TelemetryTest, CountsOnlyWhileEnabled) {
    install(false);
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_count(UsageFeature::Turbo);
    telemetry_count_kind("key");
    count_run_error("x");
    // While disabled, not even an empty entry for the day may appear, which is why the whole map
    // is checked and not session_day().
    EXPECT_TRUE(session().empty());

    set_enabled(true);
    telemetry_count(UsageCategory::Runs, 0);
    // Index 5 of the feature list is "dry_run", hence the DryRun entry expected below.
    telemetry_count(UsageCategory::Features, 5);
    EXPECT_EQ(session_day(ymd(2024, 5, 10)).runs, 1u);

    // Switching off stops further counting but keeps what was counted: both values must still be 1
    // after the next two calls.
    set_enabled(false);
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_count(UsageCategory::Features, 5);
    const Counts today = session_day(ymd(2024, 5, 10));
    EXPECT_EQ(today.runs, 1u);
    EXPECT_EQ(today.features, (std::map<UsageFeature, std::uint32_t>{{UsageFeature::DryRun, 1}}));
}

TEST_F(TelemetryTest, EachCategoryCountsIntoItsOwnPlace) {
    install(true);
    telemetry_count(UsageCategory::Runs, 200);          // the index of a run is ignored
    telemetry_count(static_cast<UsageCategory>(9), 3);  // an unknown category counts as a run
    telemetry_count(UsageCategory::Features, 4);
    telemetry_count(UsageCategory::Features, 4);
    telemetry_count(UsageCategory::Kinds, 12);
    telemetry_count(UsageCategory::Errors, 2);
    // Indices beyond a list have no name to be written under: nothing is counted.
    telemetry_count(UsageCategory::Features, 9);
    // 13 is one past "divider" at 12, just as 9 above is one past "capture" at 8, so these hit the
    // first invalid index.
    telemetry_count(UsageCategory::Kinds, 13);
    telemetry_count(UsageCategory::Errors, 255);

    Counts expected;
    // One run comes from the call with index 200 and one from the unknown category 9.
    expected.runs = 2;
    // The raw indices used above resolve to DataRows (4, counted twice), Divider (12) and
    // PixelTimeout (2).
    expected.features = {{UsageFeature::DataRows, 2}};
    expected.kinds = {{UsageStepKind::Divider, 1}};
    expected.errors = {{UsageErrorKind::PixelTimeout, 1}};
    EXPECT_EQ(session_day(ymd(2024, 5, 10)), expected);
    // Counting touches only the session days; moving them to the stored days is left to the flush.
    EXPECT_TRUE(lock_telemetry().state()->stored_days.empty());
}

TEST_F(TelemetryTest, CountKindTakesOnlyTheThirteenNames) {
    install(true);
    // Counts each list name once, so "text" stands at 2 after the extra call below and the other
    // twelve at 1.
    for (const std::string_view name : USAGE_STEP_KIND_NAMES) telemetry_count_kind(name);
    telemetry_count_kind("text");
    for (const std::string_view other :
         {"else", "if_end", "loop_end", "data_end", "", "Mouse", "TEXT", "text ", "unknown"})
        telemetry_count_kind(other);

    const Counts today = session_day(ymd(2024, 5, 10));
    // Exactly thirteen entries means that the rejected names added none. It is an ASSERT because
    // the loop below would pass on an empty map.
    ASSERT_EQ(today.kinds.size(), 13u);
    for (const auto& [kind, n] : today.kinds)
        EXPECT_EQ(n, kind == UsageStepKind::Text ? 2u : 1u) << usage_name(kind);
    EXPECT_EQ(today.runs, 0u);
}

TEST_F(TelemetryTest, MapsEnumerateInListOrder) {
    install(true);
    // Counted in reverse on purpose. The maps are ordered by enum value, so mouse (0) must come
    // out before text (2) whatever the order of the calls.
    telemetry_count_kind("text");
    telemetry_count_kind("mouse");
    telemetry_count(UsageFeature::Capture);
    telemetry_count(UsageFeature::AutoTurbo);
    telemetry_count(UsageErrorKind::Other);
    telemetry_count(UsageErrorKind::ImageNotFound);

    const Counts today = session_day(ymd(2024, 5, 10));
    std::vector<std::string_view> kinds, features, errors;
    for (const auto& entry : today.kinds) kinds.push_back(usage_name(entry.first));
    for (const auto& entry : today.features) features.push_back(usage_name(entry.first));
    for (const auto& entry : today.errors) errors.push_back(usage_name(entry.first));
    EXPECT_EQ(kinds, (std::vector<std::string_view>{"mouse", "text"}));
    EXPECT_EQ(features, (std::vector<std::string_view>{"auto_turbo", "capture"}));
    EXPECT_EQ(errors, (std::vector<std::string_view>{"image_not_found", "other"}));
}

TEST_F(TelemetryTest, CountersStopAtOneMillion) {
    install(true);
    {
        // The guard lives only in this block, so it is released before the counting calls below
        // run.
        auto guard = lock_telemetry();
        Counts& today = guard.state()->session_days[ymd(2024, 5, 10)];
        // Runs and Key start one below the cap, so the first of three counts reaches it and the
        // next two must change nothing. Sync starts at the cap and must not move at all.
        today.runs = MAX_USAGE_COUNT - 1;
        today.features[UsageFeature::Sync] = MAX_USAGE_COUNT;
        today.kinds[UsageStepKind::Key] = MAX_USAGE_COUNT - 1;
    }
    for (int i = 0; i < 3; ++i) {
        telemetry_count(UsageCategory::Runs, 0);
        telemetry_count(UsageFeature::Sync);
        telemetry_count_kind("key");
    }
    const Counts today = session_day(ymd(2024, 5, 10));
    EXPECT_EQ(today.runs, MAX_USAGE_COUNT);
    EXPECT_EQ(today.features.at(UsageFeature::Sync), MAX_USAGE_COUNT);
    EXPECT_EQ(today.kinds.at(UsageStepKind::Key), MAX_USAGE_COUNT);
}

TEST_F(TelemetryTest, CountsLandOnTheClockDateNotTheCurrentDay) {
    install(true);  // current_day 2024-05-10
    telemetry_count(UsageCategory::Runs, 0);
    set_fake_today(ymd(2024, 5, 11));  // midnight passed, no day change noticed yet
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_count(UsageCategory::Runs, 0);

    // A copy of the map, so its guard is already released when the state is locked again further
    // down.
    const auto days = session();
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days.at(ymd(2024, 5, 10)).runs, 1u);
    EXPECT_EQ(days.at(ymd(2024, 5, 11)).runs, 2u);
    // Counting reads the clock but does not advance current_day; the day-change step has to do
    // that.
    EXPECT_EQ(lock_telemetry().state()->current_day, ymd(2024, 5, 10));
}

TEST_F(TelemetryTest, ConcurrentCountsAreNotLost) {
    install(true);
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    {
        // A jthread joins in its destructor, so the end of this block waits for the threads and
        // the totals below are final.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < kEach; ++i) {
                    telemetry_count(UsageCategory::Runs, 0);
                    telemetry_count_kind("delay");
                }
            });
    }
    const Counts today = session_day(ymd(2024, 5, 10));
    // 4 threads times 5000 counts is 20,000, far below the cap, so a lost update would show as a
    // smaller number.
    EXPECT_EQ(today.runs, std::uint32_t{kThreads * kEach});
    EXPECT_EQ(today.kinds.at(UsageStepKind::Delay), std::uint32_t{kThreads * kEach});
}

TEST(TelemetryClock, SystemDateIsPlausible) {
    // No fixture here, so the system clock is selected explicitly.
    telemetry_set_date_source(nullptr);
    const LocalDate today = telemetry_today();
    // Checked first, since an invalid date has no meaningful day number to subtract.
    ASSERT_TRUE(today.ok());
    // The current UTC day. At 20:00 UTC a zone nine hours ahead is already on the next date, which
    // gives a difference of 1.
    const auto utc = floor<days>(system_clock::now());
    const auto diff = sys_days{today} - utc;
    EXPECT_LE(std::abs(diff.count()), 1);  // the local date is the UTC date give or take one
}

// --- Merge --------------------------------------------------------------------

TEST(MergeUsageCounts, AddsEveryMapAndSaturates) {
    Counts target;
    target.runs = 900'000;
    // Sync goes from 999,999 by 5 past the cap, while Record has no partner in the source and must
    // stay at 2.
    target.features = {{UsageFeature::Record, 2}, {UsageFeature::Sync, 999'999}};
    target.errors = {{UsageErrorKind::Other, 1}};

    Counts source;
    source.runs = 900'000;
    source.features = {{UsageFeature::Sync, 5}, {UsageFeature::Check, 0}};
    // Mouse holds the largest 32-bit value and has no entry in the target, so the cap must also
    // apply to a name that is newly added.
    source.kinds = {{UsageStepKind::Call, 3}, {UsageStepKind::Mouse, 4'294'967'295u}};
    source.errors = {{UsageErrorKind::Other, 2}};

    merge_usage_counts(target, std::move(source));

    Counts expected;
    // 900,000 + 900,000 would be 1,800,000, so the sum is cut to the cap.
    expected.runs = MAX_USAGE_COUNT;
    // A zero entry of the source still creates the name in the target.
    expected.features = {
        {UsageFeature::Record, 2}, {UsageFeature::Check, 0}, {UsageFeature::Sync, MAX_USAGE_COUNT}};
    expected.kinds = {{UsageStepKind::Mouse, MAX_USAGE_COUNT}, {UsageStepKind::Call, 3}};
    expected.errors = {{UsageErrorKind::Other, 3}};
    EXPECT_EQ(target, expected);
}

TEST(MergeUsageCounts, NormalisesOversizedValuesIntoAnEmptyRecord) {
    // The target starts empty, so nothing is really added: the source values alone exceed the cap
    // and must be cut on the way in.
    Counts source;
    source.runs = 2'000'000;
    source.errors = {{UsageErrorKind::RunFailed, 4'294'967'295u}};
    Counts target;
    merge_usage_counts(target, std::move(source));
    EXPECT_EQ(target.runs, MAX_USAGE_COUNT);
    EXPECT_EQ(target.errors.at(UsageErrorKind::RunFailed), MAX_USAGE_COUNT);
}

// --- Flush and prune ----------------------------------------------------------

Counts runs_and_kind(std::uint32_t runs, UsageStepKind kind, std::uint32_t n) {
    // Builds a record with a run count and a single step kind, so that whole records can be
    // compared in one line.
    Counts c;
    c.runs = runs;
    c.kinds[kind] = n;
    return c;
}

TEST(FlushSessionCounts, LimitKeepsTheLimitDayAndLaterInTheSession) {
    TelemetryState state;
    // 8 May exists on both sides, so flushing it must add to the stored record rather than replace
    // it.
    state.stored_days[ymd(2024, 5, 8)] = runs_and_kind(10, UsageStepKind::Key, 1);
    state.session_days[ymd(2024, 5, 8)] = runs_and_kind(5, UsageStepKind::Key, 2);
    state.session_days[ymd(2024, 5, 9)] = runs_and_kind(1, UsageStepKind::Text, 1);
    state.session_days[ymd(2024, 5, 10)] = runs_and_kind(7, UsageStepKind::Run, 1);
    state.session_days[ymd(2024, 5, 11)] = runs_and_kind(3, UsageStepKind::Run, 1);

    // The limit is exclusive: 8 and 9 May lie before it and move, while 10 May itself stays with
    // 11 May.
    flush_session_counts(state, ymd(2024, 5, 10));

    ASSERT_EQ(state.session_days.size(), 2u);
    EXPECT_EQ(state.session_days.at(ymd(2024, 5, 10)), runs_and_kind(7, UsageStepKind::Run, 1));
    EXPECT_EQ(state.session_days.at(ymd(2024, 5, 11)), runs_and_kind(3, UsageStepKind::Run, 1));
    ASSERT_EQ(state.stored_days.size(), 2u);
    // 10 + 5 runs and 1 + 2 keys.
    EXPECT_EQ(state.stored_days.at(ymd(2024, 5, 8)), runs_and_kind(15, UsageStepKind::Key, 3));
    EXPECT_EQ(state.stored_days.at(ymd(2024, 5, 9)), runs_and_kind(1, UsageStepKind::Text, 1));
}

TEST(FlushSessionCounts, WithoutLimitEveryDayMoves) {
    TelemetryState state;
    state.stored_days[ymd(2024, 5, 11)] = runs_and_kind(900'000, UsageStepKind::Key, 1);
    state.session_days[ymd(2024, 5, 10)] = runs_and_kind(1, UsageStepKind::Key, 1);
    state.session_days[ymd(2024, 5, 11)] = runs_and_kind(900'000, UsageStepKind::Key, 1);

    // With no limit, a day is moved whatever its date, which is what the flush at exit needs.
    flush_session_counts(state, std::nullopt);

    EXPECT_TRUE(state.session_days.empty());
    ASSERT_EQ(state.stored_days.size(), 2u);
    EXPECT_EQ(state.stored_days.at(ymd(2024, 5, 10)), runs_and_kind(1, UsageStepKind::Key, 1));
    // The cap holds across a flush too: 1,800,000 runs are cut, while the two keys simply add up.
    EXPECT_EQ(state.stored_days.at(ymd(2024, 5, 11)), runs_and_kind(MAX_USAGE_COUNT, UsageStepKind::Key, 2));
}

TEST(FlushSessionCounts, LimitBeforeEveryDayMovesNothing) {
    TelemetryState state;
    state.session_days[ymd(2024, 5, 10)] = runs_and_kind(1, UsageStepKind::Key, 1);
    flush_session_counts(state, ymd(2024, 1, 1));
    EXPECT_EQ(state.session_days.size(), 1u);
    EXPECT_TRUE(state.stored_days.empty());
}

TEST(PruneUsageDays, KeepsEightDaysUpToTheCurrentDayAndAnyLater) {
    struct Case {
        LocalDate current;
        std::vector<LocalDate> stored;
        std::vector<LocalDate> kept;
    };
    // The oldest day kept is current_day minus seven. For 10 May that is 3 May, so 2 May goes; for
    // 2 March 2024 it is 24 February, because the leap day takes one place. Days after current_day
    // stay, however far ahead.
    const Case cases[] = {
        {ymd(2024, 5, 10),
         {ymd(2023, 5, 10), ymd(2024, 5, 2), ymd(2024, 5, 3), ymd(2024, 5, 10), ymd(2024, 5, 12),
          ymd(2025, 1, 1)},
         {ymd(2024, 5, 3), ymd(2024, 5, 10), ymd(2024, 5, 12), ymd(2025, 1, 1)}},
        // Across a month end in a leap year: 29 February counts.
        {ymd(2024, 3, 2),
         {ymd(2024, 2, 23), ymd(2024, 2, 24), ymd(2024, 2, 29)},
         {ymd(2024, 2, 24), ymd(2024, 2, 29)}},
        // Across a year end.
        {ymd(2025, 1, 3),
         {ymd(2024, 12, 26), ymd(2024, 12, 27), ymd(2024, 12, 31)},
         {ymd(2024, 12, 27), ymd(2024, 12, 31)}},
        {ymd(2024, 5, 10), {}, {}},
    };
    for (const auto& c : cases) {
        TelemetryState state;
        // Pruning is measured from this field, so the cases need no fake clock.
        state.current_day = c.current;
        for (const auto d : c.stored) state.stored_days[d].runs = 1;
        state.session_days[ymd(2000, 1, 1)].runs = 1;  // the session is never pruned

        prune_usage_days(state);

        std::vector<LocalDate> kept;
        // The map is ordered by date, so the kept days can be compared with the expected list
        // directly.
        for (const auto& entry : state.stored_days) kept.push_back(entry.first);
        EXPECT_EQ(kept, c.kept) << static_cast<int>(c.current.year()) << "-"
                                << static_cast<unsigned>(c.current.month()) << "-"
                                << static_cast<unsigned>(c.current.day());
        EXPECT_EQ(state.session_days.size(), 1u);
    }
}

// The day-change sequence the periodic check runs: counts of finished days
// move to the stored days, today's stay in the session, old days drop.
TEST_F(TelemetryTest, DayChangesMoveFinishedDaysAndDropOldOnes) {
    install(true);
    {
        auto guard = lock_telemetry();
        // Outside the window by the time of the prune: on 11 May the oldest day kept is 4 May.
        guard.state()->stored_days[ymd(2024, 5, 2)].runs = 4;
        guard.state()->stored_days[ymd(2024, 5, 9)].runs = 1;
    }
    telemetry_count(UsageCategory::Runs, 0);  // 2024-05-10
    set_fake_today(ymd(2024, 5, 11));
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_count_kind("call");

    {
        // One guard covers the whole change of day, so the date, the flush and the prune are
        // applied as one step under the lock.
        auto guard = lock_telemetry();
        TelemetryState& state = *guard.state();
        // Must come before the flush. With the limit still at 10 May, that finished day would stay
        // in the session.
        state.current_day = telemetry_today();
        flush_session_counts(state, state.current_day);
        prune_usage_days(state);

        ASSERT_EQ(state.stored_days.size(), 2u);  // 05-02 is nine days old now
        EXPECT_EQ(state.stored_days.at(ymd(2024, 5, 9)).runs, 1u);
        EXPECT_EQ(state.stored_days.at(ymd(2024, 5, 10)).runs, 1u);
        ASSERT_EQ(state.session_days.size(), 1u);
        EXPECT_EQ(state.session_days.at(ymd(2024, 5, 11)).runs, 1u);
        EXPECT_EQ(state.session_days.at(ymd(2024, 5, 11)).kinds.at(UsageStepKind::Call), 1u);
    }

    // Counting goes on into today's session entry; exit flushes everything.
    telemetry_count(UsageCategory::Runs, 0);
    // Held to the end of the test body and released before TearDown takes the lock itself.
    auto guard = lock_telemetry();
    flush_session_counts(*guard.state(), std::nullopt);
    EXPECT_TRUE(guard.state()->session_days.empty());
    // One run counted before the day change was handled and one after it, both kept in the session
    // entry of 11 May until this flush.
    EXPECT_EQ(guard.state()->stored_days.at(ymd(2024, 5, 11)).runs, 2u);
}

}  // namespace
}  // namespace tav
