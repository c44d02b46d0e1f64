#pragma once
// The worker inbox: every result a worker reports, applied to the engine
// under its lock at the start of each tick (and, while quitting, instead of
// the tick). Runs on the engine loop thread.
namespace tav {

struct Engine;

// Drains the inbox without waiting and applies each message; true only when
// it met Quit (messages behind Quit stay queued).
bool engine_inbox(Engine& engine);

// Whether the open file's name is a key of the sync bookkeeping.
void mark_current_file_synced(Engine& engine);

}  // namespace tav
