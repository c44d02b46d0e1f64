/*
 * Connects the engine's platform interface to the standard clocks, the system thread starter and
 * the free functions in system_platform, which differ between systems. Outside Windows those
 * functions are defined here: random bytes come from the kernel, and requests for windows, hooks,
 * overlay and tray get an empty answer. The data folder is the one piece of state and is set at
 * construction.
 */
#include "startup/system_platform.h"

#include <chrono>
#include <thread>
#include <utility>

#include "core/exe_dir.h"
#include "tvr/file_ops.h"

#ifndef _WIN32
#include <sys/random.h>

#include <cerrno>
#endif

namespace tav {

namespace {

class SystemPlatform final : public EnginePlatform {
  public:
    explicit SystemPlatform(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

    Instant now() override { return EngineClock::now(); }
    std::chrono::system_clock::time_point wall_now() override { return std::chrono::system_clock::now(); }
    void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

    std::filesystem::path data_dir() override { return data_dir_; }
    std::uint32_t process_id() override { return tvr::current_process_id(); }
    std::optional<std::array<std::uint8_t, 16>> random_bytes() override {
        // The namespace must be spelled out: an unqualified call would find this member first and
        // recurse without end. The same holds for own_window_in_front and start_overlay.
        return system_platform::random_bytes();
    }
    bool own_window_in_front() override { return system_platform::own_window_in_front(); }

    ThreadStarter& threads() override { return system_thread_starter(); }
    std::optional<OverlayLink> start_overlay() override { return system_platform::start_overlay(); }
    Result<std::unique_ptr<HooksLink>> start_input_threads(Sender<HookEvent> events) override {
        // The threads come from the same starter that threads() hands out, and the sender is moved
        // on, so this object keeps no end of the channel.
        return system_platform::start_input_threads(system_thread_starter(), std::move(events));
    }
    std::optional<TrayThreadBody> tray_thread_body() override { return system_platform::tray_thread_body(); }

  private:
    std::filesystem::path data_dir_;
};

}  // namespace

std::shared_ptr<EnginePlatform> make_system_platform(SystemPlatformOptions options) {
    // exe_dir() is called only when the option is absent; a path that is present but empty is used
    // as it stands.
    return std::make_shared<SystemPlatform>(options.data_dir ? std::move(*options.data_dir) : exe_dir());
}

#ifndef _WIN32

namespace {

// No desktop: no hooks and no thread; the dropped sender closes the engine's
// hook channel.
class NoHooks final : public HooksLink {
  public:
    [[nodiscard]] std::uint32_t thread_id() const override { return 0; }
};

}  // namespace

namespace system_platform {

std::optional<std::array<std::uint8_t, 16>> random_bytes() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // The kernel may deliver fewer bytes than asked, so each call continues where the last one
        // stopped: after 10 bytes the next call asks for 6.
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            // A signal interrupted the call before it delivered anything, so the same request is
            // repeated. Other errors discard the whole array, and the caller does not see a
            // half-filled one.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

bool own_window_in_front() {
    return false;
}

Result<std::unique_ptr<HooksLink>> start_input_threads(ThreadStarter&, Sender<HookEvent> events) {
    // Released before returning, because a by-value parameter may otherwise live until the end of
    // the caller's full expression.
    events.reset();
    // Reported as a success, so the lack of a desktop is not taken for a failed start.
    return std::make_unique<NoHooks>();
}

std::optional<OverlayLink> start_overlay() {
    return std::nullopt;
}

std::optional<TrayThreadBody> tray_thread_body() {
    return std::nullopt;
}

}  // namespace system_platform

#endif

}  // namespace tav
