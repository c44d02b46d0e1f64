#pragma once
// The overlay thread: toasts, the run status and badges beside the pointer,
// and drag-to-select regions, all in windows above every other one. Start it
// with spawn_overlay_thread and talk to it only through its channel; dropping
// every sender ends it. Any thread may start one.
#include <utility>

#include "core/channel.h"
#include "core/error.h"
#include "core/thread.h"
#include "engine/links.h"

namespace tav::overlay {

// A new overlay thread "tavrune-overlay" and the sending end of its channel.
// When the thread cannot start, the sender is returned all the same and every
// send on it fails.
std::pair<Sender<OverlayMessage>, Result<JoinHandle<void>>> spawn_overlay_thread();

}  // namespace tav::overlay
