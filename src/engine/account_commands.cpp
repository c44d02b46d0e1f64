/*
 * Carries out sign-out and the hotkey reset on the shared engine, and supplies the text matching
 * for the step search. Both commands change the engine's fields first and then call what saves,
 * marks or shows the change. The search lower-cases a step's description and memo with the same
 * function the caller must have used on the query, so the two sides compare alike.
 */
#include "engine/account_commands.h"

#include <array>
#include <optional>
#include <utility>

#include "core/unicode_case.h"
#include "core/utf8.h"
#include "engine/engine.h"
#include "engine/live.h"
#include "engine/state_io.h"
#include "engine/status.h"
#include "input/key_names.h"
#include "settings/settings.h"
#include "steps/describe.h"

namespace tav {

namespace {

constexpr std::uint64_t kLogoutToastMs = 1800;

constexpr std::array<std::string_view, 8> kHotkeySettings = {
    "run_key",    "run_key2",   "turbo_key",   "pause_key",
    "toggle_key", "record_key", "capture_key", "turbo_keyboard_key",
};

// The one character whose lower case depends here on its neighbours; the others go straight to the
// mapping table.
constexpr char32_t kCapitalSigma = U'\u03A3';

std::vector<char32_t> code_points(std::string_view utf8) {
    std::vector<char32_t> out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) out.push_back(utf8_next(utf8, pos).value_or(U'\uFFFD'));
    return out;
}

// The capital sigma ends a word when a cased letter comes before it and none
// right after it.
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t i) {
    // Only the direct neighbours are looked at, and either edge of the text counts as no letter,
    // so a sigma standing alone is not final.
    const bool cased_before = i > 0 && is_cased_letter(cps[i - 1]);
    const bool cased_after = i + 1 < cps.size() && is_cased_letter(cps[i + 1]);
    return cased_before && !cased_after;
}

}  // namespace

void logout_command(Engine& engine) {
    // The account is cleared before save_state runs, so that the signed-out state is what gets
    // saved.
    engine.cloud.email.clear();
    engine.cloud.token.clear();
    engine.cloud_sent.clear();
    engine.cloud_rev.clear();
    engine.last_sync_ms = 0;
    engine.current_file_synced = false;
    save_state(engine);
    show_toast(engine, "로그아웃했습니다. 이 PC 의 매크로는 그대로 남습니다", kLogoutToastMs);
    notify(engine, app_event::Refresh{});
}

void restore_default_hotkeys_command(Engine& engine) {
    // Ends every pending capture, a settings-page wait for a new hotkey
    // included, so the old wait cannot store a key over the defaults.
    cancel_pending_captures(engine);

    const Settings defaults = default_settings();
    for (const std::string_view key : kHotkeySettings) {
        // A key that has no default is skipped and keeps its present value, as do settings outside
        // the list.
        if (const Json* value = json_find(defaults, key)) engine.settings[std::string(key)] = *value;
    }
    stop_auto_fire(engine);
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    mark_dirty(engine);
    // Signed out, the sync time is left as it was.
    if (!engine.cloud.token.empty()) engine.next_sync_at = engine.now() + std::chrono::seconds(2);
}

std::string lower_case_text(std::string_view utf8) {
    // Decoded in full first, because the sigma test looks at the characters on both sides. In
    // "ΣΟΣ" the first sigma has no letter before it and becomes "σ", while the last becomes "ς".
    const std::vector<char32_t> cps = code_points(utf8);
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < cps.size(); ++i) {
        if (cps[i] == kCapitalSigma && is_final_sigma(cps, i)) {
            utf8_append(out, U'\u03C2');
        } else {
            append_lower_case(out, cps[i]);
        }
    }
    return out;
}

bool step_matches_query(const std::vector<Step>& steps, std::string_view query, std::size_t index) {
    // An index past the end is simply no match, so a stale one does no harm.
    if (index >= steps.size()) return false;
    const Step& step = steps[index];
    if (lower_case_text(describe_step(step)).find(query) != std::string::npos) return true;
    const Json* memo = json_find(step, "memo");
    const auto text = memo ? json_as_str(*memo) : std::nullopt;
    // A step without a usable memo is searched as empty text. An empty query never gets this far,
    // since it is found in any description.
    return lower_case_text(text.value_or("")).find(query) != std::string::npos;
}

hotkey_feedback::Done hotkey_capture_result(std::string setting_key, std::string_view combo) {
    return hotkey_feedback::Done{std::move(setting_key), format_key_combo_label(combo)};
}

}  // namespace tav
