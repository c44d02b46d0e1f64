/*
 * Checks the default settings, how stored values are laid over them, and what happens when
 * settings leave this PC or arrive from another. Settings are JSON objects, so unknown keys and
 * oddly typed values can travel through them. portable_settings removes the machine-local keys on
 * the way out, and replace_settings rebuilds the current settings from defaults and incoming
 * values while guarding telemetry and install_id.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include "json_literal.h"

namespace tav {
namespace {

using test::j;

// The full text is compared, so adding, removing or changing a default has to be matched here, in
// the count as well as in the alphabetical list.
TEST(Settings, DefaultsAreTheTwentyNine) {
    const Settings d = default_settings();
    EXPECT_EQ(d.size(), 29u);
    EXPECT_EQ(json_write(d),
              R"({"auto_update":true,"autosave_min":5,"capture_key":"ctrl+alt+c","click_hold_ms":25,)"
              R"("close_action":"ask","cloud_sync":true,"font_size":10,"interval_ms":100,"key_hold_ms":30,)"
              R"("log_to_file":true,"macro_dir":"","pause_key":"ctrl+alt+2","record_key":"ctrl+alt+r",)"
              R"("record_relative":true,"run_key":"ctrl+alt+1","run_key2":"scroll_lock","seq_start":1,)"
              R"("start_delay":0,"start_in_tray":false,"telemetry":true,"theme":"dark","toggle_key":"pause",)"
              R"("turbo_button":"left","turbo_cps":12,"turbo_key":"ctrl+alt+3","turbo_keyboard_key":"",)"
              R"("turbo_lock":false,"turbo_on":false,"type_delay_ms":12})");
    // Integers in the form a file read back gives them.
    EXPECT_EQ(json_number_form(d["turbo_cps"]), JsonNumberForm::Unsigned);
    // The JSON parser stores non-negative integers as unsigned, whereas a plain C++ int would be
    // stored as signed.
    EXPECT_EQ(d["turbo_cps"].type(), Json::value_t::number_unsigned);
    EXPECT_TRUE(json_equal(d, json_parse(json_write(d)).value()));
}

// A stored value wins even if its type is wrong: "fast" stays for turbo_cps and null stays for
// run_key, so code that reads settings must cope with such values. Unknown keys survive as well. A
// stored value that is no object, such as [1, 2], yields the defaults.
TEST(Settings, MergeKeepsStoredValuesAndUnknownKeys) {
    struct Case {
        const char* stored;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {"{}", "turbo_cps", "12"},
        {"{}", "theme", R"("dark")"},
        {R"({"turbo_cps": "fast"})", "turbo_cps", R"("fast")"},
        {R"({"turbo_cps": 20.0})", "turbo_cps", "20.0"},
        {R"({"future_key": [1, {"a": null}]})", "future_key", R"([1, {"a": null}])"},
        {R"({"run_key": null})", "run_key", "null"},
        {R"({"install_id": "abc"})", "install_id", R"("abc")"},
        {"[1, 2]", "theme", R"("dark")"},
    };
    const Settings defaults = default_settings();
    for (const auto& c : cases) {
        const Settings s = settings_with_defaults(j(c.stored));
        // Has to stop the test on failure, because the next line dereferences the pointer. A
        // stored null still counts as found.
        ASSERT_NE(json_find(s, c.key), nullptr) << c.stored;
        EXPECT_TRUE(json_equal(*json_find(s, c.key), j(c.want))) << c.stored << " " << c.key;
        for (const auto& [key, value] : defaults.items()) {
            EXPECT_NE(json_find(s, key), nullptr) << key;
        }
    }
    EXPECT_TRUE(json_equal(settings_with_defaults(Json::object()), default_settings()));
}

// Unlike the loose flags of steps, 1 and "true" do not switch this on, and neither does a missing
// key.
TEST(Settings, TurboOnReadsOnlyBooleans) {
    EXPECT_TRUE(settings_turbo_on(j(R"({"turbo_on": true})")));
    EXPECT_FALSE(settings_turbo_on(j(R"({"turbo_on": 1})")));
    EXPECT_FALSE(settings_turbo_on(j(R"({"turbo_on": "true"})")));
    EXPECT_FALSE(settings_turbo_on(j("{}")));
}

TEST(Settings, MachineLocalKeysStayOnThisPc) {
    Settings s = settings_with_defaults(j(R"({"telemetry": false, "install_id": "0123", "theme": "light"})"));
    const Settings portable = portable_settings(s);
    EXPECT_EQ(json_find(portable, "telemetry"), nullptr);
    EXPECT_EQ(json_find(portable, "install_id"), nullptr);
    EXPECT_EQ(json_get_str(portable, "theme"), "light");
    // The 29 defaults plus install_id make 30 keys, and only the two checked above are gone. So
    // macro_dir still travels with the portable settings.
    EXPECT_EQ(portable.size(), 28u);

    const Json plain = j(R"({"a": 1, "b": [2.0]})");
    EXPECT_TRUE(json_equal(portable_settings(plain), plain));
}

// The incoming telemetry value has no effect. If the current one is missing or no boolean it reads
// back as false, even though the default is true.
TEST(Settings, ReplaceKeepsTelemetryAndDropsInstallId) {
    struct Case {
        const char* current;
        const char* incoming;
        bool telemetry;
    };
    const Case cases[] = {
        {R"({"telemetry": true})", R"({"telemetry": false})", true},
        {R"({"telemetry": false})", R"({"telemetry": true})", false},
        {R"({"telemetry": "yes"})", R"({"telemetry": true})", false},
        {"{}", "{}", false},
    };
    for (const auto& c : cases) {
        Settings current = j(c.current);
        replace_settings(current, j(c.incoming));
        EXPECT_EQ(json_get_bool(current, "telemetry"), c.telemetry) << c.current << " <- " << c.incoming;
    }

    Settings current =
        settings_with_defaults(j(R"({"run_key": "f5", "theme": "dark", "install_id": "mine"})"));
    // Incoming values are laid over the defaults, not over the current settings. That is why
    // run_key loses its "f5", and why neither side's install_id remains.
    replace_settings(current, j(R"({"theme": "light", "install_id": "theirs", "extra": 1})"));
    EXPECT_EQ(json_get_str(current, "theme"), "light");
    EXPECT_EQ(json_find(current, "install_id"), nullptr);
    EXPECT_EQ(json_get_str(current, "run_key"), "ctrl+alt+1");  // the default, not the previous value
    EXPECT_EQ(json_get_i64(current, "extra"), 1);
    EXPECT_EQ(json_get_bool(current, "telemetry"), true);
}

}  // namespace
}  // namespace tav
