#pragma once
// The run thread "tavrune-run": one macro run from the countdown to the end
// lines, as often as the macro's repeat settings ask. Started by the engine,
// at most one at a time; it never takes the engine lock and reports through
// the RunContext, countdown messages and its RunOutcome.
#include "core/error.h"
#include "core/thread.h"
#include "runner/run_context.h"

namespace tav {

// Longest wait before the first step for the user's ctrl, alt, shift and win
// to come up (a run started by a hotkey whose modifiers are still held would
// otherwise send its first keys combined with them).
inline constexpr RunDuration kModifierReleaseWait = std::chrono::milliseconds(500);

// The body of the run thread; runs on the calling thread. A fault inside the
// passes ends the run with an error, after the held input is released.
RunOutcome run_thread(RunJob job);

// Starts the thread "tavrune-run" with the job. The handle tells the engine
// tick when the run has ended and gives its outcome; the error is the
// system's text when no thread can be made.
Result<JoinHandle<RunOutcome>> start_run_thread(RunJob job, ThreadStarter& starter = system_thread_starter());

}  // namespace tav
