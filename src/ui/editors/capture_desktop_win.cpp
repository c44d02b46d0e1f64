// The capture worker's desktop on Windows: the drag selection of an overlay thread of
// the worker's own, joined before anything is captured, and the GDI capture.
#include <dwmapi.h>
#include <windows.h>

#include <chrono>

#include "engine/links.h"
#include "overlay/overlay_thread.h"
#include "screen/screen_capture_win.h"
#include "ui/editors/capture_worker.h"

namespace tav::ui {

namespace {

using namespace std::chrono_literals;

Result<std::optional<ScreenRect>> select_on_overlay(const std::string& prompt, const std::stop_token& stop) {
    std::optional<ScreenRect> rect;
    // The layer never came: no thread, or the overlay let the request go unanswered.
    std::optional<Error> failed;
    {
        auto [overlay, thread] = overlay::spawn_overlay_thread();
        auto [reply_tx, reply_rx] = make_bounded_channel<SelectedRegion>(1);
        if (!thread) {
            failed = thread.error();
        } else if (!overlay.send(OverlayMessage{overlay_msg::SelectRegion{prompt, std::move(reply_tx)}})) {
            failed = Error{"", "the overlay thread took no request"};
        } else {
            // The selection has no deadline; the owner's stop ends the wait, and closing
            // the overlay's channel below takes its layer down unanswered.
            while (!stop.stop_requested()) {
                auto answer = reply_rx.recv_for(50ms);
                if (answer) {
                    if (answer->ok)
                        rect = ScreenRect{answer->left, answer->top, answer->right, answer->bottom};
                    break;
                }
                if (answer.error() == RecvError::Closed) {
                    failed = Error{"", "the overlay ended the selection without an answer"};
                    break;
                }
            }
        }
        // The selection layer must be off the screen before the picture is taken: the
        // overlay thread ends when its channel closes, and is waited for.
        overlay.reset();
        if (thread) (void)thread->join();
    }
    if (failed) return std::unexpected(std::move(*failed));
    // The compositor shows the screen without the layer after its next frame.
    if (rect && FAILED(DwmFlush())) Sleep(50);
    return rect;
}

}  // namespace

CaptureDesktop system_capture_desktop() {
    CaptureDesktop desktop;
    desktop.select_region = &select_on_overlay;
    desktop.screen = std::make_shared<GdiScreenCapture>();
    return desktop;
}

}  // namespace tav::ui
