#pragma once
// Threads as owned objects: a starter that names and starts them (a seam, so
// tests can stand in fake threads), and a join handle that tells without
// blocking whether its thread has finished and gives the body's result or
// the fault it ended with. Any thread.
#include <atomic>
#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.h"

namespace tav {

// What owning a started thread means: wait for its end, or let go of it.
class ThreadControl {
  public:
    virtual ~ThreadControl() = default;
    // Returns once the body has returned.
    virtual void join() noexcept = 0;
    // Lets the thread run on alone; nothing will wait for it.
    virtual void detach() noexcept = 0;
    // Waits until the body has ended (`done`, which the body sets last) or the
    // deadline has passed; true when it ended. The thread is neither joined nor
    // let go here.
    virtual bool wait_until(std::chrono::steady_clock::time_point deadline,
                            const std::atomic<bool>& done) noexcept;
};

using ThreadBody = std::move_only_function<void()>;

class ThreadStarter {
  public:
    virtual ~ThreadStarter() = default;
    // Starts `body` on a new thread called `name` (empty: no name). The
    // error's message is the system's own text when no thread can be made.
    virtual Result<std::unique_ptr<ThreadControl>> start(std::string name, ThreadBody body) = 0;
};

// Real threads, named for debuggers and crash dumps.
ThreadStarter& system_thread_starter();

// Names the calling thread; names that the system cannot take are cut or
// dropped quietly.
void set_current_thread_name(std::string_view name) noexcept;

// How a thread body ended when it did not return normally.
struct ThreadFault {
    std::string what;
};

namespace detail {

template <class T>
struct ThreadSlot {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::atomic<bool> done{false};
    std::optional<Value> value;  // written by the thread before `done`
    std::optional<std::string> fault;
};

}  // namespace detail

template <class T>
class JoinHandle {
  public:
    JoinHandle() = default;
    JoinHandle(JoinHandle&& other) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        if (this != &other) {
            detach();
            control_ = std::move(other.control_);
            slot_ = std::move(other.slot_);
        }
        return *this;
    }
    JoinHandle(const JoinHandle&) = delete;
    JoinHandle& operator=(const JoinHandle&) = delete;

    // Dropping a handle lets its thread go: the engine never blocks on a
    // thread it merely stops caring about. Waiting is always explicit.
    ~JoinHandle() { detach(); }

    [[nodiscard]] explicit operator bool() const { return control_ != nullptr; }

    // The body has returned or thrown, so join() returns at once. An empty
    // handle counts as finished.
    [[nodiscard]] bool finished() const { return !slot_ || slot_->done.load(std::memory_order_acquire); }

    // Waits for the thread and gives what its body returned, or its fault.
    // The handle is empty afterwards.
    std::expected<T, ThreadFault> join() {
        if (!control_) return std::unexpected(ThreadFault{"no thread"});
        control_->join();
        control_.reset();
        auto slot = std::move(slot_);
        if (slot->fault) return std::unexpected(ThreadFault{*slot->fault});
        if (!slot->value) return std::unexpected(ThreadFault{"the thread ended without a result"});
        if constexpr (std::is_void_v<T>) {
            return {};
        } else {
            return std::move(*slot->value);
        }
    }

    // Waits for the thread until the deadline: true when it ended, and then as
    // join() (its result dropped, the handle empty); false leaves the handle as it was.
    bool join_until(std::chrono::steady_clock::time_point deadline) {
        if (!control_) return true;
        if (!control_->wait_until(deadline, slot_->done)) return false;
        (void)join();
        return true;
    }
    void detach() {
        if (control_) control_->detach();
        control_.reset();
        slot_.reset();
    }

  private:
    template <class F>
    friend auto spawn_thread(ThreadStarter& starter, std::string name, F body)
        -> Result<JoinHandle<std::invoke_result_t<F&>>>;

    JoinHandle(std::unique_ptr<ThreadControl> control, std::shared_ptr<detail::ThreadSlot<T>> slot)
        : control_(std::move(control)), slot_(std::move(slot)) {}

    std::unique_ptr<ThreadControl> control_;
    std::shared_ptr<detail::ThreadSlot<T>> slot_;
};

// Starts `body` through the starter. An exception that escapes the body is
// caught on its thread and becomes the handle's fault.
template <class F>
auto spawn_thread(ThreadStarter& starter, std::string name, F body)
    -> Result<JoinHandle<std::invoke_result_t<F&>>> {
    using R = std::invoke_result_t<F&>;
    auto slot = std::make_shared<detail::ThreadSlot<R>>();
    ThreadBody run = [slot, body = std::move(body)]() mutable noexcept {
        try {
            if constexpr (std::is_void_v<R>) {
                body();
                slot->value.emplace();
            } else {
                slot->value.emplace(body());
            }
        } catch (const std::exception& ex) {
            slot->fault = ex.what();
        } catch (...) {
            slot->fault = "unknown exception";
        }
        slot->done.store(true, std::memory_order_release);
    };
    auto control = starter.start(std::move(name), std::move(run));
    if (!control) return std::unexpected(std::move(control.error()));
    return JoinHandle<R>(std::move(*control), std::move(slot));
}

}  // namespace tav
