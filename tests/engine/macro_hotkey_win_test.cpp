// Under Wine: a hotkey typed on the X display runs a macro in the headless
// engine, and the keys of the run arrive in the window in front.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "engine/live_win_harness.h"
#include "runner/activation_win.h"
#include "steps/macro.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using testing::LiveEngine;
using testing::TargetProcess;

Macro typing_macro(std::string name, std::string hotkey, std::string text) {
    Macro macro = new_macro(std::move(name), {Json{{"type", "key"}, {"key", "x"}},
                                              Json{{"type", "text"}, {"text", std::move(text)}}});
    if (!hotkey.empty()) set_macro_property(macro, "hotkey", Json(std::move(hotkey)));
    return macro;
}

std::size_t key_downs(const TargetProcess& target, int vk) {
    return std::ranges::count_if(target.events_named("keydown"), [&](const auto& e) { return e.a == vk; });
}

// A macro's own hotkey and the global run key each start a run whose keys
// reach the target's edit field; the hotkey itself reaches the window once,
// neither swallowed by the hooks nor typed again by the run.
TEST(MacroHotkeyOnWine, TheHotkeyTypedOnTheKeyboardRunsTheMacroIntoTheWindowInFront) {
    struct Case {
        const char* what;
        std::wstring keys;  // as xdotool names them
        int vk;             // the hotkey's main key
        std::string expected;
    };
    const Case cases[] = {
        {"own hotkey f6", L"F6", VK_F6, "x글자 f6"},
        {"own hotkey with modifiers", L"ctrl+shift+F7", VK_F7, "x글자 f7"},
        {"global run key of the selected macro", L"ctrl+alt+1", '1', "x선택"},
    };

    TargetProcess target;
    ASSERT_TRUE(target.ready());
    testing::TempFolder folder;
    LiveEngine engine(folder.path());
    ASSERT_TRUE(engine.hooked()) << engine.start_error();
    {
        auto e = engine.lock();
        e->macros = {typing_macro("선택", "", "선택"), typing_macro("에프6", "f6", "글자 f6"),
                     typing_macro("에프7", "ctrl+shift+f7", "글자 f7")};
        e->selected_macro = 0;
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(activate_window_once(target.main()));
        target.clear_edit();
        const std::size_t hotkey_downs = key_downs(target, c.vk);
        ASSERT_EQ(testing::xdotool_keys(target.title(), c.keys), 0);
        EXPECT_TRUE(testing::wait_until([&] { return target.edit_text() == c.expected; }))
            << "edit holds \"" << target.edit_text() << "\"";
        EXPECT_TRUE(testing::wait_until([&] { return !engine.lock()->active_run; }));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(target.edit_text(), c.expected) << "nothing typed twice";
        EXPECT_EQ(key_downs(target, c.vk), hotkey_downs + 1);
    }
    EXPECT_TRUE(engine.quit(ShutdownMode::Discard));
}

}  // namespace
}  // namespace tav
