#pragma once
// Recording: live keyboard and mouse input turned into macro steps, and the
// switch that starts a recording and keeps what it recorded as a new macro.
// Engine lock held (engine loop, UI jobs).
#include <cstdint>
#include <string_view>

#include "engine/engine.h"
#include "hooks/hook_event.h"
#include "steps/step.h"

namespace tav {

class LiveDesktop;

// Starts a recording when none runs, else stops it.
void toggle_recording(Engine& engine);

// One live event for the recording in progress. Nothing is recorded while a
// capture is pending, while the program's own window is in front, without a
// recording, or for injected input.
void record_input(Engine& engine, const HookEvent& event, bool own_window_focused);

// Appends the step, preceded by a delay step when 0.5 s or more passed since
// the last recorded event.
void append_recorded_step(Recorder& recorder, Step step, Instant now);

// The point part of a mouse step: screen pixels, or relative to the titled
// window under the point when `relative` is set and there is one.
Step recorded_point(LiveDesktop& desktop, bool relative, std::int32_t x, std::int32_t y);

// A mouse step with that button and action whose point is the same window
// (or none on both) and lies within `tolerance` pixels on each axis.
bool recorded_mouse_step(const Step& step, const Step& point, std::string_view button, std::string_view action,
                         std::int32_t tolerance);

}  // namespace tav
