#pragma once
// Small commands of the title bar, the settings page and the step search:
// signing out, restoring the default hotkeys, the find match test and the
// result of a settings-hotkey capture. Engine lock held where an engine is
// passed (UI jobs, the engine loop).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/capture.h"
#include "steps/step.h"

namespace tav {

struct Engine;

// Forgets the web account and its sync bookkeeping, writes the state file;
// the macros, the open file and the settings stay.
void logout_command(Engine& engine);

// Puts the hotkey settings (and the keyboard auto-fire key) back to their
// defaults, ending any pending capture; no undo entry.
void restore_default_hotkeys_command(Engine& engine);

// Full Unicode lower-casing, character by character, with the Greek capital
// sigma written as the final form at the end of a word.
std::string lower_case_text(std::string_view utf8);

// Whether the step's description or its text memo contains the query; the
// query comes trimmed and lower-cased (lower_case_text) by the caller.
bool step_matches_query(const std::vector<Step>& steps, std::string_view query, std::size_t index);

// The settings page's success record: the key and the combo's display label.
hotkey_feedback::Done hotkey_capture_result(std::string setting_key, std::string_view combo);

}  // namespace tav
