// Under Wine, the headless engine and its files from start to quit: the
// macro file named by the state file is opened, a recording typed on the X
// display is saved into it by autosave, a run started by a macro hotkey
// leaves its result line in tavrune.log, and the quit saves the last change
// and leaves every file whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/path.h"
#include "engine/engine_harness.h"
#include "engine/live_win_harness.h"
#include "runner/activation_win.h"
#include "runner/keys_seen_win.h"
#include "state/state_file.h"
#include "tvr/atomic_write.h"
#include "tvr/macro_file.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::LiveEngine;
using testing::TargetProcess;

std::vector<std::string> macro_names(const std::vector<Macro>& macros) {
    std::vector<std::string> names;
    for (const auto& m : macros) names.push_back(m.name);
    return names;
}

std::vector<std::string> names_in_file(const std::filesystem::path& file) {
    auto read = tvr::read_macro_file(file);
    if (!read) return {"unreadable: " + read.error().detail};
    return macro_names(read->macros);
}

// Every file under the folder whose name shows an unfinished atomic write.
std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = path_to_utf8(entry.path().filename());
        if (name.find(".tmp") != std::string::npos) found.push_back(name);
    }
    return found;
}

TEST(EngineFilesOnWine, RecordingIsAutosavedRunResultIsLoggedAndQuitLeavesEveryFileWhole) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    testing::TempFolder temp;
    const std::filesystem::path data = temp.path() / path_from_utf8("데이터 폴더");
    const std::filesystem::path macro_folder = data / path_from_utf8("매크로");
    std::filesystem::create_directories(macro_folder);
    const std::filesystem::path macro_file = macro_folder / path_from_utf8("내 매크로.tvr");
    const std::filesystem::path log_file = data / path_from_utf8("tavrune.log");

    tvr::MacroFile start_file;
    start_file.version = std::string(tvr::kWrittenVersion);
    Macro hotkeyed = new_macro("단축 매크로", {Json{{"type", "key"}, {"key", "y"}}});
    set_macro_property(hotkeyed, "hotkey", Json("f8"));
    start_file.macros = {hotkeyed};
    start_file.settings = Json{{"log_to_file", true}, {"start_delay", json_uint(0)}};
    ASSERT_TRUE(tvr::write_macro_file(macro_file, start_file, false));
    Json state = Json::object();
    state["last_file"] = path_to_utf8(macro_file);
    test::write_file(data / "tavrune_state.json", json_write(state));

    LiveEngine engine(data);
    ASSERT_TRUE(engine.hooked()) << engine.start_error();
    {
        auto e = engine.lock();
        ASSERT_EQ(e->current_file, macro_file);
        ASSERT_EQ(macro_names(e->macros), std::vector<std::string>{"단축 매크로"});
        // The first autosave check comes a minute after the start; bring it
        // forward so the test need not wait for it.
        e->next_autosave_at = e->now();
    }

    // Recorded in another window, then saved by autosave. The chords go to a window whose
    // thread has read its focus (see catch_up_with).
    const testing::KeysSeen keys_seen;
    ASSERT_EQ(testing::catch_up_with(target.second(), keys_seen), "");
    ASSERT_EQ(testing::xdotool_keys(target.second_title(), L"ctrl+alt+r a b ctrl+alt+r"), 0);
    ASSERT_TRUE(testing::wait_until([&] { return engine.lock()->macros.size() == 2; }));
    const std::vector<std::string> after_recording{"단축 매크로", "기록 1"};
    EXPECT_EQ(macro_names(engine.lock()->macros), after_recording);
    EXPECT_TRUE(testing::wait_until([&] { return names_in_file(macro_file) == after_recording; }, 8s))
        << names_in_file(macro_file).back();
    EXPECT_FALSE(engine.lock()->dirty);

    // The macro's hotkey runs it into the window in front; its end is logged.
    ASSERT_TRUE(activate_window_once(target.main()));
    target.clear_edit();
    ASSERT_EQ(testing::xdotool_keys(target.title(), L"F8"), 0);
    EXPECT_TRUE(testing::wait_until([&] { return target.edit_text() == "y"; })) << target.edit_text();
    const std::regex result_line(R"(^\d\d:\d\d:\d\d  완료: 단축 매크로\n$)");
    EXPECT_TRUE(
        testing::wait_until([&] { return std::regex_match(test::read_file(log_file), result_line); }, 5s))
        << "tavrune.log holds \"" << test::read_file(log_file) << "\"";

    // A change that only the quit can save.
    {
        auto e = engine.lock();
        e->next_autosave_at = e->now() + 1h;
    }
    ASSERT_EQ(testing::catch_up_with(target.second(), keys_seen), "");
    ASSERT_EQ(testing::xdotool_keys(target.second_title(), L"ctrl+alt+r c ctrl+alt+r"), 0);
    ASSERT_TRUE(testing::wait_until([&] { return engine.lock()->macros.size() == 3; }));
    EXPECT_TRUE(engine.lock()->dirty);
    ASSERT_TRUE(engine.quit(ShutdownMode::SaveFirst));

    const std::vector<std::string> at_quit{"단축 매크로", "기록 1", "기록 2"};
    EXPECT_EQ(names_in_file(macro_file), at_quit);
    const auto read = tvr::read_macro_file(macro_file);
    ASSERT_TRUE(read);
    EXPECT_EQ(json_get_str(read->macros[0].properties, "hotkey"), "f8");
    EXPECT_EQ(json_get_bool(read->settings, "log_to_file"), true);
    EXPECT_EQ(names_in_file(tvr::backup_path(macro_file, 1)), after_recording) << "the autosaved version";

    const StateLoad saved_state = load_state_file(data / path_from_utf8("tavrune_state.json"));
    ASSERT_EQ(saved_state.outcome, StateLoad::Outcome::loaded) << saved_state.detail;
    EXPECT_EQ(saved_state.state.last_file, macro_file);
    EXPECT_EQ(temporary_files(temp.path()), std::vector<std::string>{});
    EXPECT_TRUE(std::regex_match(test::read_file(log_file), result_line)) << "one run, one line";
}

}  // namespace
}  // namespace tav
