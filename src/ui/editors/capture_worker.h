#pragma once
// The step editor's capture worker: one thread per "이미지 캡처" or "검색 영역 지정" that
// lets the user drag a rectangle through an overlay of its own, then in image mode
// captures, checks and encodes the picture, and answers once on a one-slot channel.
// It never takes the engine lock (it reads no engine state) and never touches the UI:
// it wakes the window through a repaint callback. Its owner stops and joins it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/channel.h"
#include "core/error.h"
#include "core/thread.h"
#include "screen/pixel_image.h"
#include "screen/screen_capture.h"
#include "ui/editors/capture_result.h"

namespace tav::ui {

inline constexpr std::int32_t CAPTURE_MIN_SIDE = 8;
inline constexpr std::int32_t SEARCH_MARGIN = 160;
inline constexpr int MIN_CONTRAST = 40;
inline constexpr std::uint8_t SIMILAR_SPOT_TOLERANCE = 18;

inline constexpr char capture_prompt_image[] = "이미지를 마우스로 드래그하세요";
inline constexpr char capture_prompt_region[] = "검색 영역을 마우스로 드래그하세요";
inline constexpr char capture_too_small_text[] =
    "화면에서 가로와 세로가 각각 8픽셀 이상인 영역을 드래그하세요.";
inline constexpr char low_contrast_warning[] =
    "밝기 차이가 거의 없는 이미지입니다. 글자나 아이콘이 들어가게 다시 캡처하세요.";

inline constexpr char capture_layer_failed_text[] =
    "영역을 고를 화면을 띄우지 못해 캡처를 취소했습니다. 다시 시도하세요.";

// What the worker uses of the desktop. `select_region` shows the selection layer with
// the prompt and returns the dragged rectangle, or none (cancelled, or the stop was
// requested), or an error when the layer could not be shown; it returns only once the
// layer is off the screen. `screen` captures and searches and knows the virtual screen.
struct CaptureDesktop {
    std::function<Result<std::optional<ScreenRect>>(const std::string& prompt, const std::stop_token& stop)>
        select_region;
    std::shared_ptr<ScreenCapture> screen;
};

// The real desktop: the overlay thread's region selection and the GDI capture. Natively
// a desktop whose selection is always cancelled.
[[nodiscard]] CaptureDesktop system_capture_desktop();

// The capture grown by SEARCH_MARGIN on every side and clamped to the virtual screen;
// the sums saturate at the limits of 32 bits.
[[nodiscard]] ScreenRect search_region_around(const ScreenRect& capture, const ScreenRect& virtual_screen);

// The largest of the R, G and B ranges over the picture's pixels (alpha ignored).
[[nodiscard]] int picture_contrast(const PixelImage& picture);

// The similar-spot warning: the picture found in the region and once more in the
// columns right of that first match. None when the second search finds nothing or
// either search fails.
[[nodiscard]] std::optional<std::string> similar_spot_warning(const PixelImage& picture,
                                                              const ScreenRect& region,
                                                              ScreenCapture& screen);

// Image mode after a rectangle came back: the size check, the capture, the search
// region, the checks and the encoding.
[[nodiscard]] CaptureResult capture_image_result(const ScreenRect& rect, ScreenCapture& screen);

// What one worker is handed; it owns all of it.
struct CaptureStart {
    Sender<CaptureResult> result;
    std::function<void()> wake;  // asks the window for a frame; any thread
    CaptureDesktop desktop;
    bool image_mode = false;
};

// The thread body: one selection, at most one result (none when stopped), one wake.
void capture_worker(CaptureStart start, const std::stop_token& stop) noexcept;

// A running worker. Dropping it asks the worker to stop (its selection layer closes
// unanswered) and waits for its end, so nothing of it outlives its owner.
class CaptureWorker {
  public:
    // Starts a worker; the error's message is the thread's failure text.
    static Result<std::unique_ptr<CaptureWorker>> start(CaptureStart start,
                                                        ThreadStarter& starter = system_thread_starter());
    ~CaptureWorker();
    CaptureWorker(const CaptureWorker&) = delete;
    CaptureWorker& operator=(const CaptureWorker&) = delete;

    [[nodiscard]] bool finished() const { return thread_.finished(); }

  private:
    CaptureWorker() = default;
    std::stop_source stop_;
    JoinHandle<void> thread_;
};

// The text shown when a worker's thread cannot start.
inline constexpr char capture_start_failed_text[] =
    "작업을 시작하지 못했습니다. 프로그램을 다시 열고 시도하세요.\n\n";

}  // namespace tav::ui
