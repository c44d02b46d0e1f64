#pragma once
// The pre-run check: what in a macro's steps, or on the desktop as it is now, would
// make a run fail or act otherwise than the user may expect. Reads only. The pure check
// runs anywhere; run_preflight reads the desktop through the engine's live desktop and
// runs on the window's thread with the engine locked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "steps/macro.h"
#include "ui/main_app/view_kind.h"

namespace tav {
struct Engine;
}

namespace tav::ui {

// The virtual screen: origin and size in pixels.
struct ScreenArea {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// What the check reads besides the macros: the screen, and the open windows' titles,
// asked for at most once and only when a step needs them.
struct PreflightDesktop {
    ScreenArea screen;
    std::function<std::vector<std::string>()> window_titles;
};

// The findings for macro `index` of `macros` (which must be in range), in the order
// the user reads them: the whole macro first, then each step's in step order.
std::vector<PreflightFinding> check_macro(std::span<const Macro> macros, std::size_t index,
                                          const PreflightDesktop& desktop);

// The check of the engine's macro at the index, counted as a use of the feature.
// An index out of range gives the one "매크로를 선택하세요" error.
std::vector<PreflightFinding> run_preflight(Engine& engine, std::size_t index);

}  // namespace tav::ui
