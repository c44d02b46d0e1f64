#pragma once
// The Korean one-line description of a step, shared by the step list, the run
// log, the runner's current step and the step search, so it must come out the
// same everywhere. Pure; any thread.
#include <string>
#include <string_view>

#include "input/keyboard_layout.h"
#include "steps/step.h"

namespace tav {

// Never fails: missing keys and wrong types show their defaults, and a kind it
// does not know shows the step's keys and values. The keyboard answers only
// for "vk:" key labels (the calling thread's layout); the overload without one
// asks system_keyboard().
std::string describe_step(const Step& step, const KeyboardLayout& keyboard);
std::string describe_step(const Step& step);

// "(x, y)", with " [title 기준]" when the point is relative to a window. The
// "here" key is left to the callers.
std::string describe_point(const Step& step);

// The condition of an "if_start" step ("창 [메모장] 이 있으면" ...).
std::string describe_condition(const Step& step);

// "클릭", "더블클릭", "누르기", "떼기", "누르고 떼기"; other texts unchanged.
std::string mouse_action_label(std::string_view action);

}  // namespace tav
