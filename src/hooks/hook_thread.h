#pragma once
// The engine's handle on the hooks thread, which watches the keyboard and the
// mouse through low-level hooks and feeds raw events to the key translator.
// Started and stopped by the engine (start-up, shutdown worker).
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/channel.h"
#include "hooks/hook_event.h"

namespace tav {

// Dropping it posts WM_QUIT to the thread (when it still runs) and does not
// wait: the thread removes its hooks and ends on its own.
class HookThread {
  public:
    HookThread() = default;
    HookThread(std::shared_ptr<const std::atomic<bool>> running, std::uint32_t thread_id)
        : running_(std::move(running)), thread_id_(thread_id) {}
    HookThread(HookThread&& other) noexcept
        : running_(std::move(other.running_)), thread_id_(std::exchange(other.thread_id_, 0)) {}
    HookThread& operator=(HookThread&& other) noexcept;
    HookThread(const HookThread&) = delete;
    HookThread& operator=(const HookThread&) = delete;
    ~HookThread();

    // 0 when the thread never reported one (no hooks: no hotkeys, no recording).
    [[nodiscard]] std::uint32_t thread_id() const { return thread_id_; }
    // The thread has not ended yet.
    [[nodiscard]] bool running() const { return running_ && running_->load(); }

    friend void stop_hook_thread(HookThread& thread) noexcept;

  private:
    std::shared_ptr<const std::atomic<bool>> running_;
    std::uint32_t thread_id_ = 0;
};

// Posts WM_QUIT when the id is known and the thread still runs, then lets go
// of the handle. Idempotent.
void stop_hook_thread(HookThread& thread) noexcept;

// Starts the hooks thread with the sending end of the hook-event channel and
// waits until it reports its thread id. When a hook cannot be installed the
// reasons go to standard error and the handle's id is 0. Without a desktop
// (the native build) no thread is started.
[[nodiscard]] HookThread start_hook_thread(Sender<HookEvent> events);

}  // namespace tav
