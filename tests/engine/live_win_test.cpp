// The engine headless on the real desktop under Wine: keys typed by xdotool
// on the X display reach the hooks as physical input and are recorded into a
// macro between two presses of the record hotkey.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/win_util_win.h"
#include "engine/engine.h"
#include "engine/live.h"
#include "engine/shutdown.h"
#include "engine/start.h"
#include "engine/system_platform.h"
#include "runner/activation_win.h"
#include "runner/target_process_win.h"

namespace tav {
namespace {

using testing::TargetProcess;

bool has_tap(const std::vector<Step>& steps, std::string_view key) {
    for (const auto& s : steps) {
        if (json_get_str(s, "key") == key && json_get_str(s, "action") == "tap") return true;
    }
    return false;
}

void xdotool(const TargetProcess& target, const std::wstring& keys) {
    testing::run_unix_program(L"/usr/bin/xdotool search --name \"" + to_wide(target.title()) +
                              L"\" windowfocus --sync key --delay 40 " + keys);
}

TEST(LiveOnWine, RecordHotkeyTypedKeysAndRecordHotkeyMakeAMacro) {
    TargetProcess target;
    ASSERT_TRUE(target.ready());
    ASSERT_TRUE(activate_window_once(target.main()));
    testing::TempFolder folder;

    auto [app_tx, app_rx] = make_channel<AppEvent>();
    auto started = engine_start(std::move(app_tx), make_system_platform({folder.path()}), default_engine_operations());
    ASSERT_TRUE(started) << started.error().detail;
    const SharedEngine engine = *started;
    {
        auto e = engine->lock();
        ASSERT_TRUE(e->hooks_thread);
        ASSERT_NE(e->hooks_thread->thread_id(), 0U);
        e->macros.clear();
    }

    xdotool(target, L"ctrl+alt+r a b ctrl+alt+r");
    ASSERT_TRUE(testing::wait_until([&] { return engine->lock()->macros.size() == 1; }));
    {
        auto e = engine->lock();
        EXPECT_EQ(e->macros[0].name, "기록 1");
        EXPECT_TRUE(has_tap(e->macros[0].steps, "a")) << json_write(Json(e->macros[0].steps));
        EXPECT_TRUE(has_tap(e->macros[0].steps, "b"));
    }

    shutdown(*engine->lock(), ShutdownMode::Discard, std::nullopt);
    EXPECT_TRUE(testing::wait_until([&] {
        while (auto event = app_rx.try_recv()) {
            if (std::holds_alternative<app_event::Quit>(*event)) return true;
        }
        return false;
    }));
}

}  // namespace
}  // namespace tav
