#pragma once
// Channels between threads: multi-producer, one receiver, unbounded or with a
// capacity. Sending fails once the receiver is gone; receiving ends once every
// sender is gone and the queue is drained. wait_any() waits on several
// receivers at once with a deadline, as a loop over a tick and channels needs.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tav {

enum class RecvError {
    Empty,    // nothing queued now (try_recv)
    Timeout,  // the deadline passed with nothing queued
    Closed,   // every sender is gone and nothing is left
};

namespace detail {

// Wakes one waiter of wait_any(); channels signal it on every send and close.
struct ChannelWaker {
    std::mutex mutex;
    std::condition_variable cv;
    std::uint64_t signals = 0;
    // Also called on every signal, outside every lock: wakes a thread that
    // waits on system objects beside its channels (a window's message queue).
    std::function<void()> also;

    void notify() {
        {
            const std::lock_guard lock(mutex);
            ++signals;
        }
        cv.notify_all();
        if (also) also();
    }
};

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable readable;  // the receiver waits here
    std::condition_variable writable;  // senders of a full bounded channel wait here
    std::deque<T> queue;
    const std::size_t capacity;  // 0: unbounded
    std::size_t senders = 1;
    bool receiver_alive = true;
    std::vector<std::shared_ptr<ChannelWaker>> wakers;

    // Called with the lock held; the wakers are notified after it is released.
    [[nodiscard]] std::vector<std::shared_ptr<ChannelWaker>> wakers_copy() const { return wakers; }
};

inline void notify_wakers(const std::vector<std::shared_ptr<ChannelWaker>>& wakers) {
    for (const auto& w : wakers) w->notify();
}

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
  public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            const std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Queues the value. False when the receiver is gone (the value is dropped)
    // or when this sender is empty. A full bounded channel blocks until there
    // is room or the receiver goes away.
    bool send(T value) {
        if (!state_) return false;
        std::vector<std::shared_ptr<detail::ChannelWaker>> wakers;
        {
            std::unique_lock lock(state_->mutex);
            if (state_->capacity != 0) {
                state_->writable.wait(
                    lock, [&] { return !state_->receiver_alive || state_->queue.size() < state_->capacity; });
            }
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
            wakers = state_->wakers_copy();
        }
        state_->readable.notify_one();
        detail::notify_wakers(wakers);
        return true;
    }

    // Like send(), but never blocks: false also when a bounded channel is full.
    bool try_send(T value) {
        if (!state_) return false;
        std::vector<std::shared_ptr<detail::ChannelWaker>> wakers;
        {
            const std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            if (state_->capacity != 0 && state_->queue.size() >= state_->capacity) return false;
            state_->queue.push_back(std::move(value));
            wakers = state_->wakers_copy();
        }
        state_->readable.notify_one();
        detail::notify_wakers(wakers);
        return true;
    }

    // True when a send would fail because the receiver is gone.
    [[nodiscard]] bool is_closed() const {
        if (!state_) return true;
        const std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

    [[nodiscard]] explicit operator bool() const { return state_ != nullptr; }

    // Drops this sender now; the receiver sees the channel closed once the
    // last sender is gone.
    void reset() {
        if (!state_) return;
        std::vector<std::shared_ptr<detail::ChannelWaker>> wakers;
        bool last = false;
        {
            const std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
            if (last) wakers = state_->wakers_copy();
        }
        if (last) {
            state_->readable.notify_all();
            detail::notify_wakers(wakers);
        }
        state_.reset();
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_bounded_channel(std::size_t);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    using Clock = std::chrono::steady_clock;

    Receiver() = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // Waits as long as needed; Closed once every sender is gone and the queue
    // is drained.
    std::expected<T, RecvError> recv() {
        if (!state_) return std::unexpected(RecvError::Closed);
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return take(lock);
    }

    std::expected<T, RecvError> recv_until(Clock::time_point deadline) {
        if (!state_) return std::unexpected(RecvError::Closed);
        std::unique_lock lock(state_->mutex);
        const bool ready = state_->readable.wait_until(
            lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!ready) return std::unexpected(RecvError::Timeout);
        return take(lock);
    }

    template <class Rep, class Period>
    std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout));
    }

    std::expected<T, RecvError> try_recv() {
        if (!state_) return std::unexpected(RecvError::Closed);
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Closed : RecvError::Empty);
        }
        return take(lock);
    }

    // A value is queued, or every sender is gone: a receive would not wait.
    // An empty receiver (default-constructed or moved from) is never ready:
    // nothing can ever arrive on it, and a waiter that counted it as ready
    // would wake at once, again and again.
    [[nodiscard]] bool ready() const {
        if (!state_) return false;
        const std::lock_guard lock(state_->mutex);
        return !state_->queue.empty() || state_->senders == 0;
    }

    // Every sender is gone and nothing is left to receive.
    [[nodiscard]] bool is_closed() const {
        if (!state_) return true;
        const std::lock_guard lock(state_->mutex);
        return state_->queue.empty() && state_->senders == 0;
    }

    // Gives up the channel: queued values are dropped and later sends fail.
    void close() {
        if (!state_) return;
        std::deque<T> dropped;  // destroyed outside the lock
        {
            const std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->queue);
            state_->wakers.clear();
        }
        state_->writable.notify_all();
        state_.reset();
    }

    [[nodiscard]] explicit operator bool() const { return state_ != nullptr; }

    // For wait_any().
    void attach_waker(const std::shared_ptr<detail::ChannelWaker>& waker) {
        if (!state_) return;
        const std::lock_guard lock(state_->mutex);
        state_->wakers.push_back(waker);
    }
    void detach_waker(const std::shared_ptr<detail::ChannelWaker>& waker) {
        if (!state_) return;
        const std::lock_guard lock(state_->mutex);
        std::erase(state_->wakers, waker);
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_bounded_channel(std::size_t);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}

    std::expected<T, RecvError> take(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) return std::unexpected(RecvError::Closed);
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        const bool bounded = state_->capacity != 0;
        lock.unlock();
        if (bounded) state_->writable.notify_one();
        return value;
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that blocks senders while `capacity` values wait (capacity 0 means
// unbounded).
template <class T>
std::pair<Sender<T>, Receiver<T>> make_bounded_channel(std::size_t capacity) {
    auto state = std::make_shared<detail::ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    return make_bounded_channel<T>(0);
}

namespace detail {

template <class... Rs>
bool wait_with(const std::shared_ptr<ChannelWaker>& waker, std::chrono::steady_clock::time_point deadline,
               Rs&... receivers) {
    (receivers.attach_waker(waker), ...);
    bool ready = false;
    {
        std::unique_lock lock(waker->mutex);
        for (;;) {
            const std::uint64_t seen = waker->signals;
            lock.unlock();
            ready = (receivers.ready() || ...);
            lock.lock();
            if (ready) break;
            if (!waker->cv.wait_until(lock, deadline, [&] { return waker->signals != seen; })) break;
        }
    }
    (receivers.detach_waker(waker), ...);
    return ready;
}

}  // namespace detail

// Waits until one of the receivers is ready (a value queued, or closed) or the
// deadline passes; an empty receiver never wakes it. True when one is ready; the caller then polls them with
// try_recv().
template <class... Rs>
bool wait_any(std::chrono::steady_clock::time_point deadline, Rs&... receivers) {
    return detail::wait_with(std::make_shared<detail::ChannelWaker>(), deadline, receivers...);
}

// wait_any() for a loop that waits again and again, such as a loop of a tick and
// channels: it keeps one waker, because a condition variable costs system objects
// on Windows and making two per tick is most of an idle loop's work there.
class Waiter {
  public:
    template <class... Rs>
    bool wait_any(std::chrono::steady_clock::time_point deadline, Rs&... receivers) {
        return detail::wait_with(waker_, deadline, receivers...);
    }

  private:
    std::shared_ptr<detail::ChannelWaker> waker_ = std::make_shared<detail::ChannelWaker>();
};

}  // namespace tav
