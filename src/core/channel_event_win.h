#pragma once
// An event object that a channel sets whenever it gets a message or closes,
// so a thread with windows can sleep on its channel and its message queue at
// once (MsgWaitForMultipleObjectsEx). Owned by the receiving thread.
#include <windows.h>

#include <memory>

#include "core/channel.h"
#include "core/win_util_win.h"

namespace tav {

template <class T>
class ChannelEvent {
  public:
    explicit ChannelEvent(Receiver<T>& receiver) : receiver_(receiver) {
        auto handle = std::make_shared<UniqueHandle>(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        event_ = handle->get();
        waker_ = std::make_shared<detail::ChannelWaker>();
        // A sender may still hold the waker after this object is gone: it keeps the event.
        waker_->also = [handle] { SetEvent(handle->get()); };
        receiver_.attach_waker(waker_);
    }
    ChannelEvent(const ChannelEvent&) = delete;
    ChannelEvent& operator=(const ChannelEvent&) = delete;
    ~ChannelEvent() { receiver_.detach_waker(waker_); }

    [[nodiscard]] HANDLE handle() const { return event_; }

    // Sleeps until the channel is signalled, a window message arrives for
    // this thread, or the timeout (INFINITE for none) passes.
    void wait(DWORD timeout_ms) const {
        const HANDLE handle = event_;
        MsgWaitForMultipleObjectsEx(1, &handle, timeout_ms, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }

  private:
    Receiver<T>& receiver_;
    std::shared_ptr<detail::ChannelWaker> waker_;
    HANDLE event_ = nullptr;
};

}  // namespace tav
