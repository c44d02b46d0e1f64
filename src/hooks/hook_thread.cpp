#include "hooks/hook_thread.h"

namespace tav {

HookThread& HookThread::operator=(HookThread&& other) noexcept {
    if (this != &other) {
        stop_hook_thread(*this);
        running_ = std::move(other.running_);
        thread_id_ = std::exchange(other.thread_id_, 0);
    }
    return *this;
}

HookThread::~HookThread() {
    stop_hook_thread(*this);
}

#ifndef _WIN32

// No desktop to watch: the sender is dropped, so the key translator ends.
void stop_hook_thread(HookThread& thread) noexcept {
    thread.running_.reset();
    thread.thread_id_ = 0;
}

HookThread start_hook_thread(Sender<HookEvent> events) {
    events.reset();
    return {};
}

#endif

}  // namespace tav
