#pragma once
// The run thread "tavrune-run": one macro run from the countdown to the end
// lines, as often as the macro's repeat settings ask. Started by the engine,
// at most one at a time; it never takes the engine lock and reports through
// the RunContext, countdown messages and its RunOutcome.
#include <atomic>
#include <memory>
#include <thread>

#include "core/error.h"
#include "runner/run_context.h"

namespace tav {

// Longest wait before the first step for the user's ctrl, alt, shift and win
// to come up (a run started by a hotkey whose modifiers are still held would
// otherwise send its first keys combined with them).
inline constexpr RunDuration kModifierReleaseWait = std::chrono::milliseconds(500);

// The body of the run thread; runs on the calling thread.
RunOutcome run_thread(RunJob job) noexcept;

// The engine's handle on a started run thread. Dropping it waits for the
// thread, so stop the run first.
class RunThread {
  public:
    // Starts the thread; the system's error text when it cannot be started.
    static Result<RunThread> start(RunJob job);

    RunThread(RunThread&&) noexcept = default;
    RunThread& operator=(RunThread&& other) noexcept;
    ~RunThread();

    // The run has ended and join() will not wait.
    [[nodiscard]] bool finished() const;
    // Waits for the thread and gives its outcome; once only.
    RunOutcome join();

  private:
    struct Shared {
        std::atomic<bool> finished{false};
        RunOutcome outcome;
    };
    RunThread() = default;

    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace tav
