#include "startup/single_instance.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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

}  // namespace
}  // namespace tav::startup
