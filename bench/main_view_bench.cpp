// The main window with one long macro selected: the snapshot taken under the engine
// lock at each refresh (a run asks for one at every step) and a whole headless frame
// (frame logic, snapshot and drawing), for macros of 100, 10,000 and 100,000 steps.
// The "cold" snapshot builds every step row; the others keep the unchanged rows. The
// frames report `lock_us`, the time of the frame logic's one hold of the engine lock
// (jobs and snapshot), beside the whole frame's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "core/path.h"
#include "engine/engine.h"
#include "engine/macro_properties.h"
#include "engine/step_commands.h"
#include "settings/settings.h"
#include "startup/system_platform.h"
#include "steps/macro.h"
#include "ui/imgui_inc.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/shell/key_codes.h"
#include "ui/theme/context.h"
#include "ui/theme/theme.h"

namespace {

namespace fs = std::filesystem;
using namespace tav;
using namespace tav::ui;

// The theme reads its fonts from WINDIR\Fonts: Debian's Korean font under the names
// it looks for.
void use_fonts() {
    static const bool done = [] {
        const fs::path dir =
            fs::temp_directory_path() / ("tav-bench-fonts-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir / "Fonts");
        const std::pair<const char*, const char*> fonts[] = {
            {"nanum/NanumGothic.ttf", "malgun.ttf"},
            {"nanum/NanumGothicBold.ttf", "malgunbd.ttf"},
            {"nanum/NanumGothicCoding.ttf", "consola.ttf"},
            {"dejavu/DejaVuSans.ttf", "seguisym.ttf"},
        };
        for (const auto& [from, to] : fonts) {
            fs::copy_file(fs::path("/usr/share/fonts/truetype") / from, dir / "Fonts" / to,
                          fs::copy_options::overwrite_existing);
        }
        setenv("WINDIR", dir.c_str(), 1);
        return true;
    }();
    static_cast<void>(done);
}

std::vector<Step> recorded_steps(std::size_t n) {
    std::vector<Step> steps;
    steps.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (i % 4) {
            case 0:
                steps.push_back(Json{{"type", "mouse"},
                                     {"x", 400 + i % 300},
                                     {"y", 200},
                                     {"button", "left"},
                                     {"action", "click"}});
                break;
            case 1:
                steps.push_back(Json{{"type", "delay"}, {"sec", 0.3}});
                break;
            case 2:
                steps.push_back(Json{{"type", "text"}, {"text", "거래처 " + std::to_string(i)}});
                break;
            default:
                steps.push_back(
                    Json{{"type", "key"}, {"key", "tab"}, {"action", "tap"}, {"memo", "다음 칸"}});
                break;
        }
    }
    return steps;
}

SharedEngine long_macro_engine(std::size_t n) {
    auto shared = std::make_shared<Locked<Engine>>(std::in_place);
    auto engine = shared->lock();
    // Edits read its clock; nothing here writes a file.
    engine->platform = make_system_platform({fs::temp_directory_path()});
    engine->settings = default_settings();
    engine->cloud.token = "token";
    engine->cloud.email = "a@b.kr";
    engine->macros = {new_macro("긴 매크로", recorded_steps(n))};
    engine->selected_macro = 0;
    engine->run_position = StepPosition{0, n / 2};
    return shared;
}

void BM_SnapshotCold(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    SharedEngine shared = long_macro_engine(n);
    MainApp app;
    for (auto _ : state) {
        app.step_rows_key.reset();
        auto engine = shared->lock();
        take_snapshot(app, *engine);
    }
}

// What a refresh during a run costs with the lock held: the run position moved.
void BM_SnapshotRunStep(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    SharedEngine shared = long_macro_engine(n);
    MainApp app;
    {
        auto engine = shared->lock();
        take_snapshot(app, *engine);
    }
    std::size_t step = 0;
    for (auto _ : state) {
        auto engine = shared->lock();
        engine->run_position = StepPosition{0, step++ % n};
        take_snapshot(app, *engine);
    }
}

// The snapshot alone after one step was edited: the rows' digests compared, one row
// described again. Only take_snapshot is timed, not the edit.
void BM_SnapshotAfterStepEdit(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    SharedEngine shared = long_macro_engine(n);
    MainApp app;
    {
        auto engine = shared->lock();
        take_snapshot(app, *engine);
    }
    std::size_t count = 0;
    for (auto _ : state) {
        auto engine = shared->lock();
        engine->macros[0].steps[n / 3]["memo"] = std::to_string(++count);
        mark_dirty(*engine);
        const auto start = std::chrono::steady_clock::now();
        take_snapshot(app, *engine);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// A headless main window over a macro of n steps, drawn frame by frame as the window
// draws it: the frame logic (the engine lock held for the queued jobs and the
// snapshot), then the whole main view laid out and painted.
class HeadlessWindow {
  public:
    explicit HeadlessWindow(std::size_t n) {
        use_fonts();
        install_theme(context_, 10);
        context_.make_current();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1200, 800);
        io.DeltaTime = 1.0f / 60.0f;
        keys::install_key_map(io);
        app.engine = long_macro_engine(n);
        app.settings = default_settings();
        app.refresh_pending = true;
        frame();
        lock_held = {};
    }

    // One frame; its lock time is added to `lock_held`.
    void frame() {
        ImGui::NewFrame();
        const auto start = std::chrono::steady_clock::now();
        app_logic(app);
        lock_held += std::chrono::steady_clock::now() - start;
        app_ui(app, nullptr);
        ImGui::Render();
    }

    void report(benchmark::State& state) const {
        state.counters["lock_us"] = benchmark::Counter(
            std::chrono::duration<double, std::micro>(lock_held).count(), benchmark::Counter::kAvgIterations);
    }

    MainApp app;
    std::chrono::steady_clock::duration lock_held{};

  private:
    UiContext context_;
};

// Frames of a window over a macro of state.range(0) steps, `before_frame(window, n)`
// run ahead of each (it moves the run mark or queues a job).
template <class BeforeFrame>
void time_frames(benchmark::State& state, BeforeFrame before_frame) {
    const auto n = static_cast<std::size_t>(state.range(0));
    HeadlessWindow window(n);
    for (auto _ : state) {
        before_frame(window, n);
        window.frame();
    }
    window.report(state);
}

// One frame during a run: the run position moved and the engine asked for a refresh.
void BM_FrameDuringRun(benchmark::State& state) {
    std::size_t step = 0;
    time_frames(state, [&step](HeadlessWindow& window, std::size_t n) {
        window.app.engine->lock()->run_position = StepPosition{0, step++ % n};
        window.app.refresh_pending = true;
    });
}

// The frame after an edit, as one step of a drag on the repeat field queues it: the
// job changes the macro's properties, and the snapshot that follows keeps every step row.
void BM_FrameAfterEdit(benchmark::State& state) {
    std::int64_t repeat = 1;
    time_frames(state, [&repeat](HeadlessWindow& window, std::size_t) {
        window.app.jobs.push_back([count = ++repeat](Engine& engine) -> std::optional<std::string> {
            if (auto done = apply_macro_properties(engine, 0, "repeat", Json(count)); !done) {
                return done.error().message;
            }
            return std::nullopt;
        });
    });
}

// The frame after one step's memo is written, as the step menu queues it: the job
// records its undo entry (the engine compares the macro with the newest entry's and
// holds the changed step anew), and the snapshot that follows describes only the
// changed step again.
void BM_FrameAfterStepEdit(benchmark::State& state) {
    std::size_t count = 0;
    time_frames(state, [&count](HeadlessWindow& window, std::size_t n) {
        window.app.jobs.push_back([n, memo = std::to_string(++count)](Engine& engine) {
            return set_step_memo_command(engine, {n / 3}, memo, 0);
        });
    });
}

}  // namespace

BENCHMARK(BM_SnapshotCold)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotRunStep)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SnapshotAfterStepEdit)
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameDuringRun)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterEdit)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterStepEdit)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
