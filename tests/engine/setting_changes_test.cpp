/*
 * Tests how a single setting is changed and how a key combination is checked against those in use.
 * apply_setting refuses a bad key or type before touching anything; an accepted new value is
 * stored, marks the file as changed, stops auto-fire and sends events to the window, and a
 * signed-in account also gets an earlier sync. The telemetry switch takes another path, into the
 * state file and the telemetry state. That state is shared by the whole process behind
 * lock_telemetry, so tests that initialise it reset it at their end.
 */
#include "engine/setting_changes.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "input/key_names.h"
#include "telemetry/telemetry.h"
#include "telemetry/usage_file.h"

namespace tav {
namespace {

using namespace std::chrono_literals;

using test::EngineHarness;

struct Refusal {
    std::string key;
    Json value;
    std::string message;
};

TEST(ApplySetting, RefusesUnknownKeysAndWrongTypesWithoutChangingAnything) {
    // A real but internal key gets the same answer as an unknown one. Integers are judged by JSON
    // type, so 20.0 is refused although it is whole, and 9223372036854775808 is one more than a
    // signed 64-bit integer can hold.
    const std::vector<Refusal> refusals = {
        {"install_id", Json("0123"), "설정 창을 다시 열고 변경할 항목을 선택하세요."},
        {"no_such_key", Json(1), "설정 창을 다시 열고 변경할 항목을 선택하세요."},
        {"theme", Json(true), "값을 글자로 입력하거나 목록에서 선택하세요."},
        {"auto_update", Json("true"), "켜기 또는 끄기를 선택하세요."},
        {"turbo_cps", json_float(20.0), "설정값에 소수점 없이 정수를 입력하세요."},
        {"turbo_cps", Json("20"), "설정값에 소수점 없이 정수를 입력하세요."},
        {"turbo_cps", json_uint(9223372036854775808ull), "설정값에 소수점 없이 정수를 입력하세요."},
    };
    for (const auto& r : refusals) {
        EngineHarness h;
        const Settings before = h.engine.settings;
        const auto result = apply_setting(h.engine, r.key, r.value);
        ASSERT_FALSE(result) << r.key;
        EXPECT_EQ(result.error().message, r.message) << r.key;
        EXPECT_TRUE(json_equal(h.engine.settings, before)) << r.key;
        EXPECT_FALSE(h.engine.dirty);
        EXPECT_TRUE(h.take_events().empty());
    }
}

TEST(ApplySetting, AChangeIsStoredMarkedAndFollowedUpAndTheSameValueDoesNothing) {
    EngineHarness h;
    const TurboFlag firing = new_turbo_flag();
    // The engine and the test hold the same flag, so the test can see it cleared even after the
    // engine lets go of its copy.
    h.engine.turbo_mouse_flag = firing;
    // Moving the clock first tells a freshly set last_change apart from a value left over from the
    // start.
    h.platform->advance(5s);

    ASSERT_TRUE(apply_setting(h.engine, "turbo_cps", json_uint(20)));
    EXPECT_TRUE(json_equal(h.engine.settings["turbo_cps"], json_uint(20)));
    EXPECT_TRUE(h.engine.dirty);
    EXPECT_EQ(h.engine.last_change, h.platform->now());
    EXPECT_FALSE(firing->load()) << "every change stops auto-fire";
    EXPECT_EQ(h.ops.count("refresh_indicators"), 1u);
    auto events = h.take_events();
    EXPECT_EQ(h.take<app_event::Refresh>(events).size(), 1u);
    EXPECT_EQ(h.take<app_event::Status>(events).size(), 1u);

    // Cleared by hand so that setting 20 a second time would show if it marked the file again. The
    // indicator count staying at 1 shows that the follow-ups are skipped as well.
    h.engine.dirty = false;
    ASSERT_TRUE(apply_setting(h.engine, "turbo_cps", json_uint(20)));
    EXPECT_FALSE(h.engine.dirty);
    EXPECT_TRUE(h.take_events().empty());
    EXPECT_EQ(h.ops.count("refresh_indicators"), 1u);

    ASSERT_TRUE(apply_setting(h.engine, "turbo_cps", json_int(-5))) << "no range is checked here";
    EXPECT_TRUE(json_equal(h.engine.settings["turbo_cps"], json_int(-5)));
}

TEST(ApplySetting, ASignedInAccountGetsItsNextSyncTwoSecondsAhead) {
    EngineHarness h;
    h.engine.next_sync_at = h.platform->now() + 300s;
    ASSERT_TRUE(apply_setting(h.engine, "theme", Json("light")));
    EXPECT_EQ(h.engine.next_sync_at, h.platform->now() + 300s) << "signed out: unchanged";

    // A token is what makes the account count as signed in. The pending sync then moves from 300
    // seconds ahead to 2. The value has to differ from the previous one, since an unchanged
    // setting triggers nothing.
    h.engine.cloud.token = "tok";
    ASSERT_TRUE(apply_setting(h.engine, "theme", Json("dark")));
    EXPECT_EQ(h.engine.next_sync_at, h.platform->now() + 2s);
}

TEST(ApplySetting, TurboOnCountsOneUseOnlyWhenItTurnsOn) {
    EngineHarness h;
    telemetry_init(h.folder.path(), std::string(32, 'a'), true);
    auto turbo_uses = [] {
        // The guard is held while the counts are read and released on return. Adding up all days
        // keeps the result right if the date changes during the test.
        auto guard = lock_telemetry();
        const auto& days = guard.state()->session_days;
        std::uint32_t n = 0;
        for (const auto& [day, counts] : days) {
            if (auto it = counts.features.find(UsageFeature::Turbo); it != counts.features.end())
                n += it->second;
        }
        return n;
    };
    ASSERT_TRUE(apply_setting(h.engine, "turbo_on", Json(true)));
    // On, on again and off make one use: the repeat is no change, and switching off is not
    // counted.
    ASSERT_TRUE(apply_setting(h.engine, "turbo_on", Json(true)));
    ASSERT_TRUE(apply_setting(h.engine, "turbo_on", Json(false)));
    EXPECT_EQ(turbo_uses(), 1u);
    lock_telemetry().state().reset();
}

TEST(ApplySetting, LatchOffStopsTheLatchedAutoFireAndForgetsItsButton) {
    EngineHarness h;
    // Written straight into the settings, so that the later false is a real change and not a
    // skipped repeat.
    h.engine.settings["turbo_lock"] = true;
    const TurboFlag latched = new_turbo_flag();
    h.engine.turbo_latched_flag = latched;
    h.engine.latched_turbo_button = "left";
    ASSERT_TRUE(apply_setting(h.engine, "turbo_lock", Json(false)));
    EXPECT_FALSE(latched->load());
    EXPECT_FALSE(h.engine.latched_turbo_button);
}

TEST(ApplySetting, TelemetryOffIsWrittenToTheStateAtOnceWithoutMarkingTheMacros) {
    EngineHarness h;
    telemetry_init(h.folder.path(), std::string(32, 'b'), true);
    {
        // The inner scope releases the lock before apply_setting needs the same telemetry state.
        auto guard = lock_telemetry();
        // Gives the file something to store, so that its later removal can be observed.
        guard.state()->stored_days[telemetry_today()].runs = 3;
        save_usage_counts(*guard.state());
    }
    const auto usage_file = h.folder / "tavrune_telemetry.json";
    ASSERT_TRUE(std::filesystem::exists(usage_file));
    h.engine.cloud.token = "tok";
    // With a token set, an ordinary setting would bring the sync forward; keeping the time shows
    // that this one does not.
    const Instant sync_at = h.engine.next_sync_at;

    ASSERT_TRUE(apply_setting(h.engine, "telemetry", Json(false)));
    EXPECT_TRUE(json_equal(h.engine.settings["telemetry"], Json(false)));
    EXPECT_TRUE(json_equal(h.engine.local_state["telemetry"], Json(false)));
    EXPECT_FALSE(h.engine.dirty);
    EXPECT_EQ(h.engine.next_sync_at, sync_at);
    EXPECT_FALSE(std::filesystem::exists(usage_file)) << "off removes the counts' file";
    EXPECT_FALSE(lock_telemetry().state()->enabled);
    const auto state = Json::parse(test::read_file(h.folder / "tavrune_state.json"));
    EXPECT_EQ(state.at("telemetry"), false);
    EXPECT_EQ(h.take_events_of<app_event::Refresh>().size(), 1u);
    lock_telemetry().state().reset();
}

TEST(HotkeyConflict, NamesEveryOtherUserInOrder) {
    EngineHarness h;
    h.engine.settings["run_key"] = "ctrl+alt+1";
    Macro memo = new_macro("메모", {});
    set_macro_property(memo, "hotkey", Json("ctrl+alt+1"));
    h.engine.macros = {new_macro("첫째", {}), memo};
    const std::string label = format_key_combo_label("ctrl+alt+1");

    // The third argument names a setting to leave out, and the last two leave out a macro: the
    // flag says whether the index applies. With false, index 0 is ignored. Settings are listed
    // before macros.
    EXPECT_EQ(find_hotkey_conflict(h.engine, "ctrl+alt+1", "pause_key", false, 0),
              label + "는 이미 매크로 실행/중지, 매크로 '메모'에 쓰고 있습니다.");
    // The key being assigned is not its own conflict, so run_key drops out and only the macro
    // remains.
    EXPECT_EQ(find_hotkey_conflict(h.engine, "ctrl+alt+1", "run_key", false, 0),
              label + "는 이미 매크로 '메모'에 쓰고 있습니다.");
    EXPECT_EQ(find_hotkey_conflict(h.engine, "ctrl+alt+1", std::nullopt, true, 1),
              label + "는 이미 매크로 실행/중지에 쓰고 있습니다.");
    EXPECT_EQ(find_hotkey_conflict(h.engine, "CTRL+alt+1", std::nullopt, false, 0), std::nullopt)
        << "letter case makes another combo";
    // An empty combination means no key and conflicts with nothing.
    EXPECT_EQ(find_hotkey_conflict(h.engine, "", std::nullopt, false, 0), std::nullopt);
}

TEST(HotkeyConflict, TheKeyboardAutoFireKeyCountsUnlessItIsTheOneAssigned) {
    EngineHarness h;
    h.engine.settings["turbo_keyboard_key"] = "f";
    const std::string label = format_key_combo_label("f");
    EXPECT_EQ(find_hotkey_conflict(h.engine, "f", "run_key", false, 0),
              label + "는 이미 키보드 연타에 쓰고 있습니다.");
    EXPECT_EQ(find_hotkey_conflict(h.engine, "f", "turbo_keyboard_key", false, 0), std::nullopt);
}

}  // namespace
}  // namespace tav
