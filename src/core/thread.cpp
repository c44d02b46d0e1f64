/*
 * Runs bodies on std::thread behind the ThreadControl and ThreadStarter interfaces on systems
 * other than Windows. The starter wraps the body, names the new thread from inside it and returns
 * a control that owns the std::thread. The timed wait is shared by all platforms and watches only
 * the done flag, never the thread itself.
 */
#include "core/thread.h"

#include <algorithm>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tav {

#ifndef _WIN32

namespace {

class SystemThreadControl final : public ThreadControl {
  public:
    explicit SystemThreadControl(std::thread thread) : thread_(std::move(thread)) {}
    // Destroying a std::thread that is still joinable ends the process, so it is let go first.
    ~SystemThreadControl() override { detach(); }

    void join() noexcept override {
        // A thread that ends by dropping its own last handle must not join itself.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            thread_.join();
        } else {
            detach();
        }
    }

    void detach() noexcept override {
        if (thread_.joinable()) thread_.detach();
    }

  private:
    std::thread thread_;
};

class SystemThreadStarter final : public ThreadStarter {
  public:
    Result<std::unique_ptr<ThreadControl>> start(std::string name, ThreadBody body) override {
        try {
            // Being noexcept, this ends the process if body throws; spawn_thread therefore catches
            // exceptions inside the body it passes.
            std::thread thread([name = std::move(name), body = std::move(body)]() mutable noexcept {
                if (!name.empty()) set_current_thread_name(name);
                body();
            });
            return std::make_unique<SystemThreadControl>(std::move(thread));
        } catch (const std::system_error& ex) {
            return fail(ex.code().message(), ex.what());
        } catch (const std::exception& ex) {
            return fail(ex.what());
        }
    }
};

}  // namespace

#endif

bool ThreadControl::wait_until(std::chrono::steady_clock::time_point deadline,
                               const std::atomic<bool>& done) noexcept {
    // The acquire load pairs with the release store in spawn_thread, making the result visible
    // once done is true. It comes before the deadline test, so a finished body counts even when
    // the deadline has passed.
    while (!done.load(std::memory_order_acquire)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // Polls at most 5 ms apart: with 12 ms left it sleeps about 5, 5 and 2.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(5)));
    }
    return true;
}

#ifndef _WIN32

ThreadStarter& system_thread_starter() {
    static SystemThreadStarter starter;
    return starter;
}

void set_current_thread_name(std::string_view name) noexcept {
    // Linux keeps at most 15 bytes of a thread's name.
    char buffer[16] = {};
    // The sixteenth byte stays zero as the terminator; a longer name would be refused outright,
    // not shortened.
    const std::size_t n = name.size() < 15 ? name.size() : 15;
    for (std::size_t i = 0; i < n; ++i) buffer[i] = name[i];
    pthread_setname_np(pthread_self(), buffer);
}

#endif

}  // namespace tav
