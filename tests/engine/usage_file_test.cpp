/*
 * Checks the JSON text that holds the daily usage counts, and what becomes of its file as counting
 * starts, runs, is switched off and ends. Some tests call the text writer and parser directly; the
 * others drive the telemetry calls and then look at the file on disk. The state behind
 * lock_telemetry() outlives a single test, so the fixture clears it after each one and pins the
 * date.
 */
#include "telemetry/usage_file.h"

#include <gtest/gtest.h>

#include "engine/engine_harness.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

constexpr LocalDate kToday{year{2024}, month{5}, day{17}};

LocalDate fixed_today() {
    return kToday;
}

class UsageFile : public ::testing::Test {
  protected:
    // Set before a test calls telemetry_init, so that the ages of stored days come out the same on
    // every run.
    void SetUp() override { telemetry_set_date_source(&fixed_today); }
    void TearDown() override {
        lock_telemetry().state().reset();
        telemetry_set_date_source(nullptr);
    }

    // Must be the name telemetry_init uses inside its folder, or the checks for a missing file
    // would pass without testing anything.
    [[nodiscard]] std::filesystem::path file() const { return folder / "tavrune_telemetry.json"; }

    test::EngineTempFolder folder;
};

TEST_F(UsageFile, TextIsPrettyWithCountKeysAndNamesInListOrder) {
    Counts counts;
    counts.runs = 3;
    counts.features[UsageFeature::Turbo] = 2;
    counts.features[UsageFeature::Record] = 1;
    counts.errors[UsageErrorKind::Other] = 4;
    // The newer day goes in first and Turbo is counted before Record, yet the text starts with the
    // earlier day and "record", so the order of insertion does not reach the file.
    const std::string text =
        usage_file_text({{kToday, counts}, {LocalDate{year{2024}, month{5}, day{9}}, Counts{}}});
    EXPECT_EQ(text,
              "{\n"
              "  \"2024-05-09\": {\n"
              "    \"runs\": 0,\n"
              "    \"features\": {},\n"
              "    \"kinds\": {},\n"
              "    \"errors\": {}\n"
              "  },\n"
              "  \"2024-05-17\": {\n"
              "    \"runs\": 3,\n"
              "    \"features\": {\n"
              "      \"record\": 1,\n"
              "      \"turbo\": 2\n"
              "    },\n"
              "    \"kinds\": {},\n"
              "    \"errors\": {\n"
              "      \"other\": 4\n"
              "    }\n"
              "  }\n"
              "}");
    EXPECT_EQ(parse_usage_file(text).at(kToday), counts) << "the text reads back";
}

TEST_F(UsageFile, MalformedDaysMakeTheWholeFileEmpty) {
    const std::string good_day = R"({"runs": 1, "features": {}, "kinds": {}, "errors": {}})";
    // In order: a missing key, an unknown kind name, a negative number, a fraction, 4294967296
    // (one more than 32 unsigned bits hold), "runs" given twice, a good day beside one that is an
    // array, a root that is no object, and cut-off text. The seventh shows that one bad day also
    // costs the good ones.
    const std::vector<std::string> bad = {
        R"({"2024-05-17": {"runs": 1, "features": {}, "kinds": {}}})",
        R"({"2024-05-17": {"runs": 1, "features": {}, "kinds": {"else": 1}, "errors": {}}})",
        R"({"2024-05-17": {"runs": -1, "features": {}, "kinds": {}, "errors": {}}})",
        R"({"2024-05-17": {"runs": 1.5, "features": {}, "kinds": {}, "errors": {}}})",
        R"({"2024-05-17": {"runs": 4294967296, "features": {}, "kinds": {}, "errors": {}}})",
        R"({"2024-05-17": {"runs": 1, "runs": 2, "features": {}, "kinds": {}, "errors": {}}})",
        R"({"2024-05-16": )" + good_day + R"(, "2024-05-17": [1]})",
        "[]",
        "{",
    };
    for (const auto& text : bad) EXPECT_TRUE(parse_usage_file(text).empty()) << text;

    // What the parser puts up with: a UTF-8 byte order mark, a key that is no date, an unknown key
    // inside a day, and a feature name given twice, where 5 replaces 1. A count of 2000000 comes
    // back as MAX_USAGE_COUNT and does not make the day malformed.
    const auto days =
        parse_usage_file("\xEF\xBB\xBF{\"not a date\": " + good_day + ", \"2024-05-17\": " +
                         R"({"runs": 2000000, "features": {"turbo": 1, "turbo": 5}, "kinds": {},)"
                         R"( "errors": {}, "extra": true}})");
    ASSERT_EQ(days.size(), 1u) << "a key that is not a date is skipped, the valid day stays";
    EXPECT_EQ(days.at(kToday).runs, MAX_USAGE_COUNT);
    EXPECT_EQ(days.at(kToday).features.at(UsageFeature::Turbo), 5u) << "the later name counts";
}

TEST_F(UsageFile, StartReadsPrunesAndRewritesTheFileInItsOwnForm) {
    // Seen from 2024-05-17, 05-10 is 7 days old and stays, while 05-09 is 8 days old and goes.
    test::write_file(file(), R"({"2024-05-17": {"runs": 2, "features": {}, "kinds": {"key": 4}, "errors": {}},
        "2024-05-09": {"runs": 7, "features": {}, "kinds": {}, "errors": {}},
        "2024-05-10": {"runs": 1, "features": {}, "kinds": {}, "errors": {}}})");
    telemetry_init(folder.path(), std::string(32, 'c'), true);
    {
        auto guard = lock_telemetry();
        ASSERT_TRUE(guard.state());
        EXPECT_EQ(guard.state()->install_id, std::string(32, 'c'));
        EXPECT_EQ(guard.state()->current_day, kToday);
        EXPECT_EQ(guard.state()->stored_days.size(), 2u) << "a day 8 days old is dropped";
    }
    Counts kept;
    kept.runs = 2;
    kept.kinds[UsageStepKind::Key] = 4;
    EXPECT_EQ(
        test::read_file(file()),
        usage_file_text({{LocalDate{year{2024}, month{5}, day{10}}, Counts{1, {}, {}, {}}}, {kToday, kept}}));
}

TEST_F(UsageFile, UnreadableOrOldOnlyFilesAreDeletedAtStart) {
    // The second text parses, but its one day is far past the age limit, so nothing is left to
    // keep and the file goes as well.
    for (const std::string text :
         {"not json", R"({"2024-01-01": {"runs": 1, "features": {}, "kinds": {}, "errors": {}}})"}) {
        test::write_file(file(), text);
        telemetry_init(folder.path(), std::string(32, 'c'), true);
        EXPECT_FALSE(std::filesystem::exists(file())) << text;
    }
}

TEST_F(UsageFile, CountingOffDeletesTheFileAndWritesNothingAtExit) {
    test::write_file(file(), R"({"2024-05-17": {"runs": 2, "features": {}, "kinds": {}, "errors": {}}})");
    telemetry_init(folder.path(), std::string(32, 'c'), false);
    EXPECT_FALSE(std::filesystem::exists(file()));
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_flush_on_exit();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(UsageFile, ExitStoresEverySessionDayIncludingToday) {
    telemetry_init(folder.path(), std::string(32, 'c'), true);
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_count(UsageFeature::Record);
    EXPECT_FALSE(std::filesystem::exists(file())) << "counts stay in memory until exit";
    telemetry_flush_on_exit();
    const auto days = parse_usage_file(test::read_file(file()));
    ASSERT_TRUE(days.contains(kToday));
    EXPECT_EQ(days.at(kToday).runs, 1u);
    EXPECT_EQ(days.at(kToday).features.at(UsageFeature::Record), 1u);
}

TEST_F(UsageFile, SwitchOffEmptiesBothMapsAndOnStartsFromZero) {
    telemetry_init(folder.path(), std::string(32, 'c'), true);
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_flush_on_exit();
    ASSERT_TRUE(std::filesystem::exists(file()));

    telemetry_set_enabled(folder.path(), false);
    EXPECT_FALSE(std::filesystem::exists(file()));
    {
        auto guard = lock_telemetry();
        EXPECT_TRUE(guard.state()->stored_days.empty());
        EXPECT_TRUE(guard.state()->session_days.empty());
        // The state object itself stays; a changed generation is what makes an upload that was
        // already started give up.
        EXPECT_EQ(guard.state()->generation, 1u);
    }
    telemetry_set_enabled(folder.path(), true);
    telemetry_count(UsageCategory::Runs, 0);
    telemetry_flush_on_exit();
    // One, not two: the run stored before the switch must not come back.
    EXPECT_EQ(parse_usage_file(test::read_file(file())).at(kToday).runs, 1u);
}

TEST_F(UsageFile, SwitchingOffWithoutAStateStillDeletesTheFile) {
    test::write_file(file(), "{}");
    // No telemetry_init ran in this test, so the folder argument has to say where the file is.
    telemetry_set_enabled(folder.path(), false);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace tav
