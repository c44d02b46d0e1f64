#include "engine/app_event.h"

#include <atomic>

namespace tav {

namespace {

// Set once and never freed: the hook outlives every window and every thread
// that may still call it while the process ends.
std::atomic<const std::function<void()>*> g_repaint_hook{nullptr};

}  // namespace

void AppNotifier::notify(AppEvent event) const {
    events_.send(std::move(event));
    request_ui_repaint();
}

void notify_app(const AppNotifier& notifier, AppEvent event) {
    notifier.notify(std::move(event));
}

bool install_ui_repaint_hook(std::function<void()> hook) {
    if (!hook) return false;
    auto* fresh = new std::function<void()>(std::move(hook));
    const std::function<void()>* expected = nullptr;
    if (g_repaint_hook.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
    delete fresh;
    return false;
}

void request_ui_repaint() {
    if (const auto* hook = g_repaint_hook.load(std::memory_order_acquire)) (*hook)();
}

}  // namespace tav
