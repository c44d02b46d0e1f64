// The engine headless on the real desktop under Wine: keys typed by xdotool
// on the X display reach the hooks as physical input and are recorded into a
// macro between two presses of the record hotkey.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "engine/live_win_harness.h"
#include "runner/activation_win.h"

namespace tav {
namespace {

using testing::TargetProcess;

bool has_tap(const std::vector<Step>& steps, std::string_view key) {
    for (const auto& s : steps) {
        if (json_get_str(s, "key") == key && json_get_str(s, "action") == "tap") return true;
    }
    return false;
}

TEST(LiveOnWine, RecordHotkeyTypedKeysAndRecordHotkeyMakeAMacro) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    ASSERT_TRUE(activate_window_once(target.main()));
    testing::TempFolder folder;
    testing::LiveEngine engine(folder.path());
    ASSERT_TRUE(engine.hooked()) << engine.start_error();
    engine.lock()->macros.clear();

    testing::xdotool_keys(target.title(), L"ctrl+alt+r a b ctrl+alt+r");
    ASSERT_TRUE(testing::wait_until([&] { return engine.lock()->macros.size() == 1; }));
    {
        auto e = engine.lock();
        EXPECT_EQ(e->macros[0].name, "기록 1");
        EXPECT_TRUE(has_tap(e->macros[0].steps, "a")) << json_write(Json(e->macros[0].steps));
        EXPECT_TRUE(has_tap(e->macros[0].steps, "b"));
    }

    EXPECT_TRUE(engine.quit(ShutdownMode::Discard));
}

}  // namespace
}  // namespace tav
