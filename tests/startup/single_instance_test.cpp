#include "startup/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "core/path.h"
#include "engine/engine_harness.h"

namespace tav::startup {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

TEST(ShowFlag, TextIsTheShortestDecimalWithoutExponent) {
    struct Case {
        system_clock::time_point when;
        std::string text;
    };
    const system_clock::time_point epoch{};
    const std::vector<Case> cases = {
        {epoch + seconds(1700000000), "1700000000"},
        {epoch + seconds(1700000000) + milliseconds(250), "1700000000.25"},
        {epoch + seconds(5) + nanoseconds(1), "5.000000001"},
        {epoch + milliseconds(5), "0.005"},
        {epoch + seconds(100), "100"},
        {epoch, "0"},
        {epoch - seconds(10), "0"},
    };
    for (const auto& c : cases) EXPECT_EQ(show_flag_text(c.when), c.text);
}

TEST(HandOver, ALinkCodeIsRenamedIntoPlaceBeforeTheShowRequest) {
    test::EngineTempFolder dir;
    test::write_file(dir / "tavrune_link.flag", "older-code");
    const auto when = system_clock::time_point{} + seconds(1700000000);
    notify_running_instance(dir.path(), std::string("new-code"), 777, when);

    EXPECT_EQ(test::read_file(dir / "tavrune_link.flag"), "new-code") << "the newer code replaces the older";
    EXPECT_EQ(test::read_file(dir / "tavrune_show.flag"), "1700000000");
    EXPECT_FALSE(fs::exists(dir / "tavrune_link.flag.777.tmp"));
}

TEST(HandOver, WithoutACodeOnlyTheShowRequestIsWritten) {
    test::EngineTempFolder dir;
    notify_running_instance(dir.path(), std::nullopt, 777, system_clock::time_point{} + seconds(3));
    EXPECT_FALSE(fs::exists(dir / "tavrune_link.flag"));
    EXPECT_EQ(test::read_file(dir / "tavrune_show.flag"), "3");
}

TEST(HandOver, AnUnwritableFolderIsIgnored) {
    test::EngineTempFolder dir;
    const fs::path missing = dir / "없는 폴더";
    notify_running_instance(missing, std::string("code"), 1, system_clock::now());
    EXPECT_FALSE(fs::exists(missing));
}

// The running copy as the test plays it: each wait is one turn of `turn`, which says
// whether the copy has ended by then.
class ScriptedCopy final : public RunningCopy {
  public:
    explicit ScriptedCopy(std::function<bool(int)> turn) : turn_(std::move(turn)) {}
    bool wait_for_end(std::chrono::milliseconds /*step*/) override { return turn_(turns_++); }
    int turns_ = 0;

  private:
    std::function<bool(int)> turn_;
};

TEST(HandOver, ARequestTheRunningCopyTakesEndsThisStart) {
    test::EngineTempFolder dir;
    const auto when = system_clock::time_point{} + seconds(1700000000);
    const fs::path file = dir / "바탕 화면" / "작업.tvr";
    // The copy polls on its third turn: it takes every request at once.
    ScriptedCopy copy([&](int turn) {
        if (turn == 2) {
            fs::remove(dir / "tavrune_show.flag");
            EXPECT_EQ(test::read_file(dir / "tavrune_open.flag"), path_to_utf8(file));
            fs::remove(dir / "tavrune_open.flag");
        }
        return false;
    });
    EXPECT_EQ(hand_over(dir.path(), std::nullopt, file, copy, 777, when), HandOverResult::Taken);
    EXPECT_EQ(copy.turns_, 3);
    EXPECT_FALSE(fs::exists(dir / "tavrune_open.flag.777.tmp"));
}

// A copy that was quitting (or left for the browser or the updater) never takes the
// request: this start waits for it to end, then takes its own requests back, as it
// goes on as the one instance; a newer request of another start is left alone.
TEST(HandOver, ACopyThatEndsWithoutTakingTheRequestLeavesTheStartToThisOne) {
    const auto when = system_clock::time_point{} + seconds(1700000000);
    const fs::path file = fs::path("C:/") / path_from_utf8("작업.tvr");
    struct Case {
        const char* what;
        bool another_start;
    };
    for (const Case c : {Case{"alone", false}, Case{"with a newer start beside it", true}}) {
        SCOPED_TRACE(c.what);
        test::EngineTempFolder dir;
        ScriptedCopy copy([&](int turn) {
            if (turn == 1 && c.another_start) {
                notify_running_instance(dir.path(), std::string("newer-code"), 888, when + seconds(1),
                                        fs::path("C:/") / path_from_utf8("다른.tvr"));
            }
            return turn == 3;
        });
        EXPECT_EQ(hand_over(dir.path(), std::string("code"), file, copy, 777, when),
                  HandOverResult::CopyEnded);
        EXPECT_EQ(copy.turns_, 4);
        EXPECT_EQ(fs::exists(dir / "tavrune_show.flag"), c.another_start);
        EXPECT_EQ(fs::exists(dir / "tavrune_link.flag"), c.another_start);
        EXPECT_EQ(fs::exists(dir / "tavrune_open.flag"), c.another_start);
        if (c.another_start) {
            EXPECT_EQ(test::read_file(dir / "tavrune_link.flag"), "newer-code");
        }
    }
}

}  // namespace
}  // namespace tav::startup
