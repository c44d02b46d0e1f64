// The capture worker: the search region around a capture, the contrast and similar-spot
// checks, the encoded picture, and the worker's one answer, its stop and its start
// failure, over a desktop held in memory.
#include "ui/editors/capture_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

#include "core/base64.h"
#include "image_find/image_search.h"
#include "support/fake_screen.h"

namespace tav::ui {
namespace {

using namespace std::chrono_literals;

PixelImage filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    PixelImage img{w, h, {}};
    // One factor is widened to size_t first, so that the product of width, height and 4 bytes per
    // pixel is not cut to 32 bits.
    img.pixels.resize(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < img.pixels.size(); i += 4) {
        img.pixels[i] = r;
        img.pixels[i + 1] = g;
        img.pixels[i + 2] = b;
        img.pixels[i + 3] = 255;
    }
    return img;
}

// Alpha keeps its value, and nothing checks the position: x must be below the width and y below
// the height. In an 8 pixel wide picture, (3, 3) starts at byte (3 × 8 + 3) × 4 = 108.
void set_pixel(PixelImage& img, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
               std::uint8_t b) {
    std::uint8_t* p = img.pixels.data() + (std::size_t{y} * img.width + x) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
}

// A 12 × 12 icon with a pattern no flat background matches, drawn at (x, y).
void draw_icon(PixelImage& img, std::uint32_t x, std::uint32_t y) {
    for (std::uint32_t dy = 0; dy < 12; ++dy) {
        for (std::uint32_t dx = 0; dx < 12; ++dx) {
            // The squares are 3 pixels wide: (0, 0) is on, (3, 0) gives 1 and is off, (3, 3) gives
            // 2 and is on again. The green ramp ends at 11 × 20 = 220, so it fits a byte.
            const bool on = ((dx / 3) + (dy / 3)) % 2 == 0;
            set_pixel(img, x + dx, y + dy, on ? 250 : 20, static_cast<std::uint8_t>(dx * 20), on ? 30 : 200);
        }
    }
}

// The margin is 160 pixels on each side. The capture {500, 400, 520, 420} grows to {340, 240, 680,
// 580}, and near an edge the region is cut to the screen, also when the screen starts at a
// negative x.
TEST(CaptureWorker, SearchRegionGrowsByTheMarginAndStaysOnTheScreen) {
    struct Case {
        const char* name;
        ScreenRect capture;
        ScreenRect screen;
        ScreenRect region;
    };
    // With these limits, lo + 5 − 160 and hi − 5 + 160 both leave the 32-bit range. Sums that
    // wrapped round would turn the region inside out, so they have to stop at the limits.
    constexpr std::int32_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {"top left", {10, 10, 60, 40}, {0, 0, 1920, 1080}, {0, 0, 220, 200}},
        {"bottom right", {1800, 1000, 1900, 1070}, {0, 0, 1920, 1080}, {1640, 840, 1920, 1080}},
        {"middle", {500, 400, 520, 420}, {0, 0, 1920, 1080}, {340, 240, 680, 580}},
        {"screen left of the origin", {-1900, 10, -1800, 50}, {-1920, 0, 1920, 1080}, {-1920, 0, -1640, 210}},
        {"sums saturate", {lo + 5, lo + 5, hi - 5, hi - 5}, {lo, lo, hi, hi}, {lo, lo, hi, hi}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(search_region_around(c.capture, c.screen), c.region) << c.name;
    }
}

TEST(CaptureWorker, ContrastIsTheLargestChannelRange) {
    PixelImage flat = filled(8, 8, 100, 100, 100);
    EXPECT_EQ(picture_contrast(flat), 0);
    // Red and blue have a range of 0 and green runs from 100 to 140, so the result is 40: the
    // largest range of one channel, not a sum over the channels.
    set_pixel(flat, 3, 3, 100, 140, 100);  // 40 levels in green only
    EXPECT_EQ(picture_contrast(flat), 40);
    PixelImage alpha_only = filled(8, 8, 9, 9, 9);
    // Byte 3 is the alpha of the first pixel. Its range is 255, yet the contrast stays 0, because
    // alpha does not count.
    alpha_only.pixels[3] = 0;
    EXPECT_EQ(picture_contrast(alpha_only), 0);
}

struct ImageCase {
    const char* name;
    ScreenRect rect;
    bool error;
    std::optional<std::string> warning;
    // The number shows how far the checks went: 0 when the size is refused before the screen is
    // touched, 1 when a flat picture ends them after the capture, and 3 when the search for
    // similar spots runs as well.
    std::size_t captures;  // rectangles the screen was asked for
};

TEST(CaptureWorker, ImageCaptureChecksSizeContrastAndSimilarSpots) {
    const std::string similar =
        "검색 영역 안에서 비슷한 곳이 2군데 이상 있습니다. 더 특징적인 부분을 캡처하거나 검색 영역을 "
        "좁히세요.";
    // The positions matter. The region around the left twin is {0, 0, 272, 272}: it holds the
    // right twin at x = 160 but not the icons at x = 400. The region around the icon at (400, 100)
    // is {240, 0, 572, 272}: it holds the icon below, which must not cause a warning.
    PixelImage desktop = filled(600, 400, 40, 40, 40);
    draw_icon(desktop, 100, 100);  // twins side by side
    draw_icon(desktop, 160, 100);
    draw_icon(desktop, 400, 100);  // one above the other only
    draw_icon(desktop, 400, 160);
    set_pixel(desktop, 300, 300, 40, 80, 40);  // a flat area with 40 levels in one pixel
    const ImageCase cases[] = {
        {"7 pixels wide is too small", {10, 10, 17, 30}, true, std::nullopt, 0},
        {"8 × 8 of one colour is captured, flat", {10, 10, 18, 18}, false, low_contrast_warning, 1},
        {"40 levels are enough contrast", {296, 296, 306, 306}, false, std::nullopt, 3},
        {"left twin", {100, 100, 112, 112}, false, similar, 3},
        {"right twin", {160, 100, 172, 112}, false, similar, 3},
        {"same icon only below", {400, 100, 412, 112}, false, std::nullopt, 3},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        tav::test::FakeScreen screen(desktop);
        const CaptureResult result = capture_image_result(c.rect, screen);
        // This count comes first because the direct capture further down asks the same screen
        // again.
        EXPECT_EQ(screen.requests.size(), c.captures);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<capture_result::Error>(result));
            EXPECT_EQ(std::get<capture_result::Error>(result).text, capture_too_small_text);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<capture_result::Image>(result));
        const auto& image = std::get<capture_result::Image>(result);
        EXPECT_EQ(image.warning, c.warning);
        EXPECT_EQ(image.region, search_region_around(c.rect, ScreenRect{0, 0, 600, 400}));
        // The stored picture is the capture, pixel for pixel.
        auto decoded = decode_step_image(image.png_base64);
        ASSERT_TRUE(decoded) << decoded.error().full_text();
        auto direct = screen.capture(c.rect);
        ASSERT_TRUE(direct);
        // The height needs no check of its own: with equal widths and equal pixel bytes only one
        // height is possible.
        EXPECT_EQ(decoded->width, direct->width);
        EXPECT_EQ(decoded->pixels, direct->pixels);
    }
}

TEST(CaptureWorker, AFailedCaptureGivesTheErrorWithTheCapturesText) {
    tav::test::FakeScreen screen(filled(100, 100, 0, 0, 0));
    screen.fail_with = Error{"화면을 캡처할 수 없습니다: 거부", ""};
    // At 20 × 20 the rectangle passes the size check, so the error can only come from the screen.
    // Its message is added after a blank line below the advice to the user.
    const CaptureResult result = capture_image_result(ScreenRect{0, 0, 20, 20}, screen);
    ASSERT_TRUE(std::holds_alternative<capture_result::Error>(result));
    EXPECT_EQ(std::get<capture_result::Error>(result).text,
              "이미지를 캡처하지 못했습니다. 화면 안에 있는 영역을 다시 드래그하세요.\n\n화면을 캡처할 수 "
              "없습니다: 거부");
}

// A desktop whose selection answers what the test says, once asked.
struct ScriptedDesktop {
    // An empty answer stands for a selection the user cancelled. The answer, the failure and the
    // wait flag are set before the worker starts, so unlike prompt and asked they are read without
    // the mutex.
    std::optional<ScreenRect> answer;
    std::optional<Error> layer_failure;  // the selection layer could not be shown
    bool wait_for_stop = false;          // hold the selection open until the stop comes
    std::string prompt;
    std::mutex mutex;
    std::condition_variable cv;
    bool asked = false;

    // The callback keeps a pointer to this object and runs on the worker's thread, so the object
    // must outlive the worker. The tests ensure this by declaring it first.
    CaptureDesktop desktop(std::shared_ptr<ScreenCapture> screen) {
        CaptureDesktop d;
        d.screen = std::move(screen);
        d.select_region = [this](const std::string& p,
                                 const std::stop_token& stop) -> Result<std::optional<ScreenRect>> {
            {
                std::lock_guard lock(mutex);
                prompt = p;
                asked = true;
            }
            cv.notify_all();
            if (wait_for_stop) {
                // Looks at the token rather than waiting on a condition variable with it:
                // under Wine that wait once missed the stop's wake-up and never returned.
                while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
                return std::nullopt;
            }
            if (layer_failure) return std::unexpected(*layer_failure);
            return answer;
        };
        return d;
    }
    void wait_asked() {
        std::unique_lock lock(mutex);
        // The predicate covers a selection that was asked for before this wait began, as well as
        // wake-ups without a cause.
        cv.wait(lock, [this] { return asked; });
    }
};

TEST(CaptureWorker, TheWorkerAnswersOnceAndWakesTheWindow) {
    struct Case {
        const char* name;
        bool image_mode;
        std::optional<ScreenRect> answer;
        std::string prompt;
        // As the cases show, 0 is an error, 1 a cancelled selection, 2 a region and 3 an image.
        // Reordering the variant's alternatives would break these numbers.
        int variant;  // index into CaptureResult
    };
    const Case cases[] = {
        {"region of 5 × 5 unchanged", false, ScreenRect{20, 20, 25, 25}, capture_prompt_region, 2},
        {"region cancelled", false, std::nullopt, capture_prompt_region, 1},
        {"image cancelled", true, std::nullopt, capture_prompt_image, 1},
        {"image", true, ScreenRect{20, 20, 40, 40}, capture_prompt_image, 3},
        {"no selection layer says so", true, std::nullopt, capture_prompt_image, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDesktop scripted;
        scripted.answer = c.answer;
        if (c.variant == 0) scripted.layer_failure = Error{"", "창을 만들 수 없음"};
        auto [tx, rx] = make_bounded_channel<CaptureResult>(1);
        // The wake callback runs on the worker's thread, hence the atomic counter.
        std::atomic<int> wakes{0};
        CaptureStart start{std::move(tx), [&wakes] { ++wakes; },
                           scripted.desktop(std::make_shared<tav::test::FakeScreen>(filled(100, 100, 5, 5, 5))),
                           c.image_mode};
        auto worker = CaptureWorker::start(std::move(start));
        ASSERT_TRUE(worker);
        // The time limit turns a worker that never answers into a failed test instead of one that
        // hangs.
        auto result = rx.recv_for(5s);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->index(), static_cast<std::size_t>(c.variant));
        if (c.variant == 2) {
            EXPECT_EQ(std::get<capture_result::Region>(*result).rect, *c.answer);
        }
        if (c.variant == 0) {
            EXPECT_EQ(std::get<capture_result::Error>(*result).text,
                      std::string(capture_layer_failed_text) + "\n\n창을 만들 수 없음");
        }
        // This ends the worker and waits for its thread. Only then are the wake count and the
        // prompt final, because the wake may come after the answer has already been received.
        worker->reset();
        EXPECT_EQ(wakes.load(), 1);
        EXPECT_EQ(scripted.prompt, c.prompt);
        // One answer only: the channel is closed after it.
        EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
    }
}

TEST(CaptureWorker, AnEditorGoneBeforeTheAnswerDropsItQuietly) {
    ScriptedDesktop scripted;
    scripted.answer = ScreenRect{1, 1, 30, 30};
    auto [tx, rx] = make_bounded_channel<CaptureResult>(1);
    // Closing the receiver before the worker starts makes certain that the send finds nobody,
    // whatever the timing of the threads.
    rx.close();
    std::atomic<int> wakes{0};
    // No screen is needed in region mode, since the selected rectangle is itself the answer. The
    // wake still comes once although the answer is dropped, and the loop below relies on it.
    auto worker = CaptureWorker::start(
        CaptureStart{std::move(tx), [&wakes] { ++wakes; }, scripted.desktop(nullptr), false});
    ASSERT_TRUE(worker);
    while (wakes.load() == 0) std::this_thread::sleep_for(1ms);
    worker->reset();
    EXPECT_EQ(wakes.load(), 1);
}

TEST(CaptureWorker, DroppingTheWorkerStopsTheSelectionAndWaitsForIt) {
    ScriptedDesktop scripted;
    scripted.wait_for_stop = true;
    auto [tx, rx] = make_bounded_channel<CaptureResult>(1);
    auto worker = CaptureWorker::start(CaptureStart{std::move(tx), [] {}, scripted.desktop(nullptr), true});
    ASSERT_TRUE(worker);
    // Without this wait the stop could come before the selection is open, and the test would no
    // longer show that an open selection is ended.
    scripted.wait_asked();
    EXPECT_FALSE((*worker)->finished());
    worker->reset();  // returns only once the thread has ended
    // The scripted selection returns an empty answer after the stop, just as a cancelled one does.
    // Here it must not be sent as a cancellation: the channel closes without any message.
    EXPECT_EQ(rx.try_recv().error(), RecvError::Closed);
}

// The thread body is dropped without being run, so the start fails in the same way on every
// system.
class RefusingThreads final : public ThreadStarter {
  public:
    Result<std::unique_ptr<ThreadControl>> start(std::string, ThreadBody) override {
        return fail("스레드를 만들 수 없습니다", "no threads");
    }
};

TEST(CaptureWorker, AWorkerThatCannotStartGivesTheSystemsText) {
    RefusingThreads threads;
    auto [tx, rx] = make_bounded_channel<CaptureResult>(1);
    // The desktop can stay empty because no thread ever runs to call its selection.
    auto worker = CaptureWorker::start(CaptureStart{std::move(tx), [] {}, {}, true}, threads);
    ASSERT_FALSE(worker);
    EXPECT_EQ(worker.error().message, "스레드를 만들 수 없습니다");
}

}  // namespace
}  // namespace tav::ui
