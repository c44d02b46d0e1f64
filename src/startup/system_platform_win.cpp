#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <utility>

#include "hooks/hook_thread.h"
#include "hooks/key_translator.h"
#include "overlay/overlay_thread.h"
#include "startup/system_platform.h"
#include "tray/tray_thread.h"

namespace tav {

namespace {

// The hooks thread and the key translator it feeds. Dropping it posts the
// quit message to the hooks thread; the translator ends once the hooks
// thread has let go of its channel.
class SystemHooks final : public HooksLink {
  public:
    SystemHooks(HookThread hooks, JoinHandle<void> translator)
        : hooks_(std::move(hooks)), translator_(std::move(translator)) {}

    [[nodiscard]] std::uint32_t thread_id() const override { return hooks_.thread_id(); }

  private:
    HookThread hooks_;
    JoinHandle<void> translator_;
};

}  // namespace

namespace system_platform {

std::optional<std::array<std::uint8_t, 16>> random_bytes() {
    std::array<std::uint8_t, 16> bytes{};
    const NTSTATUS status = BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return std::nullopt;
    return bytes;
}

bool own_window_in_front() {
    const HWND window = GetForegroundWindow();
    if (!window) return false;
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId();
}

Result<std::unique_ptr<HooksLink>> start_input_threads(ThreadStarter& threads, Sender<HookEvent> events) {
    auto [raw_tx, raw_rx] = make_channel<HookEvent>();
    auto translator =
        spawn_thread(threads, "tavrune-keys", [events = std::move(events), raw = std::move(raw_rx)]() mutable {
            translate_key_events(std::move(events), std::move(raw));
        });
    if (!translator) return std::unexpected(std::move(translator.error()));
    HookThread hooks = start_hook_thread(std::move(raw_tx));
    return std::make_unique<SystemHooks>(std::move(hooks), std::move(*translator));
}

std::optional<OverlayLink> start_overlay() {
    auto [sender, thread] = overlay::spawn_overlay_thread();
    // A thread that could not start leaves a sender whose sends fail.
    return OverlayLink{std::move(sender), thread ? std::move(*thread) : JoinHandle<void>{}};
}

std::optional<TrayThreadBody> tray_thread_body() {
    return TrayThreadBody(&tray::tray_thread);
}

}  // namespace system_platform

}  // namespace tav
