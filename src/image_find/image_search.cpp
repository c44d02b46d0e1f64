#include "image_find/image_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "core/text.h"
#include "image_find/png_decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tav {

namespace {

// One sample of the template, ready for the candidate loop: where it lies in the
// capture relative to the candidate's top-left byte, and the accepted range of
// each channel, as a lower bound and a width for the one-candidate test (one
// unsigned comparison covers both ends) and as packed pixels for the test of a
// run of candidates (alpha accepts every value).
struct Sample {
    std::size_t offset = 0;
    std::uint8_t lo[3] = {};
    std::uint8_t span[3] = {};
    std::uint32_t lo_pixel = 0;
    std::uint32_t span_pixel = 0;
};

Sample make_sample(const PixelImage& tpl, PixelPos at, std::size_t capture_width, std::uint8_t tol) {
    Sample s;
    s.offset = (std::size_t{at.y} * capture_width + at.x) * 4;
    const std::uint8_t* px = tpl.pixels.data() + (std::size_t{at.y} * tpl.width + at.x) * 4;
    s.span_pixel = std::uint32_t{0xFF} << 24;
    for (int c = 0; c < 3; ++c) {
        const int lo = std::max(0, px[c] - int{tol});
        const int hi = std::min(255, px[c] + int{tol});
        s.lo[c] = static_cast<std::uint8_t>(lo);
        s.span[c] = static_cast<std::uint8_t>(hi - lo);
        // Byte c of the pixel in memory order: the packed words are only ever
        // broadcast into vector registers on little-endian x86.
        s.lo_pixel |= static_cast<std::uint32_t>(lo) << (8 * c);
        s.span_pixel |= static_cast<std::uint32_t>(hi - lo) << (8 * c);
    }
    return s;
}

// All three channels are compared without short-circuiting: on a busy screen
// a single channel matches often enough to make a branch per channel
// mispredict, while the whole sample rarely matches.
inline bool pixel_matches(const std::uint8_t* p, const Sample& s) {
    // A value below the bound wraps around to a large unsigned number.
    return static_cast<bool>(static_cast<unsigned>(unsigned{p[0]} - s.lo[0] <= s.span[0]) &
                             static_cast<unsigned>(unsigned{p[1]} - s.lo[1] <= s.span[1]) &
                             static_cast<unsigned>(unsigned{p[2]} - s.lo[2] <= s.span[2]));
}

// Candidates are first screened in runs of neighbours on one row, one sample
// at a time, which is where nearly all of them are rejected. A screen tests a
// whole run against one sample: bit k of its answer is set when the sample
// matches for candidate k of the run starting at `first`. As in the
// one-candidate test, a byte below the bound wraps around, so a saturating
// difference from the span is zero exactly on the bytes that match.
#if defined(__SSE2__)
class Sse2Screen {
  public:
    static constexpr std::uint32_t kRun = 16;

    explicit Sse2Screen(const Sample& s)
        : offset_(s.offset),
          lo_(_mm_set1_epi32(static_cast<int>(s.lo_pixel))),
          span_(_mm_set1_epi32(static_cast<int>(s.span_pixel))) {}

    std::uint32_t operator()(const std::uint8_t* first) const {
        const std::uint8_t* const p = first + offset_;
        __m128i out[4];
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            out[k] = _mm_subs_epu8(_mm_sub_epi8(v, lo_), span_);
        }
        // Signed saturation keeps a non-zero lane non-zero, so the packs leave
        // one byte per candidate, zero where every channel matched.
        const __m128i packed =
            _mm_packs_epi16(_mm_packs_epi32(out[0], out[1]), _mm_packs_epi32(out[2], out[3]));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(packed, _mm_setzero_si128())));
    }

  private:
    std::size_t offset_;
    __m128i lo_;
    __m128i span_;
};
using BaseScreen = Sse2Screen;
#else
class ScalarScreen {
  public:
    static constexpr std::uint32_t kRun = 16;

    explicit ScalarScreen(const Sample& s) : sample_(s) {}

    std::uint32_t operator()(const std::uint8_t* first) const {
        std::uint32_t mask = 0;
        for (std::uint32_t k = 0; k < kRun; ++k) {
            mask |= std::uint32_t{pixel_matches(first + sample_.offset + 4 * k, sample_)} << k;
        }
        return mask;
    }

  private:
    Sample sample_;
};
using BaseScreen = ScalarScreen;
#endif

// Tries every position, row by row, so the first pass is the topmost, then
// leftmost, match. Which sample rejects a candidate does not change the
// outcome, only the cost: a candidate passes only when all of them match. The
// two samples that rejected candidates most recently are kept at the front,
// because neighbouring candidates tend to fail on the same ones; they screen
// the runs, and on a plain background this stops a run of probes that all
// match the background from being re-tested at every position.
template <class Screen>
std::optional<PixelPos> scan(const PixelImage& capture, std::uint32_t tw, std::uint32_t th,
                             std::vector<Sample>& samples) {
    constexpr std::uint32_t kRun = Screen::kRun;
    const std::uint32_t cw = capture.width;
    const std::uint8_t* const data = capture.pixels.data();
    const std::size_t stride = std::size_t{cw} * 4;
    const std::size_t count = samples.size();
    Sample* const s = samples.data();
    const auto passes = [s, count](const std::uint8_t* base) {
        std::size_t i = 0;
        while (i < count && pixel_matches(base + s[i].offset, s[i])) ++i;
        if (i == count) return true;
        if (i >= 2) std::swap(s[1], s[i]);
        if (i >= 1) std::swap(s[0], s[1]);
        return false;
    };
    Screen first_screen(s[0]);
    Screen second_screen(s[1]);
    // A run reads no further right than the sample's pixel for the row's last
    // position, so it stays inside the capture.
    const std::uint32_t last_x = cw - tw;
    const std::uint32_t last_y = capture.height - th;
    const std::uint32_t runs = (last_x + 1) / kRun;
    for (std::uint32_t y = 0; y <= last_y; ++y) {
        const std::uint8_t* const row = data + std::size_t{y} * stride;
        for (std::uint32_t run = 0; run < runs; ++run) {
            const std::uint32_t x = run * kRun;
            const std::uint8_t* const first = row + std::size_t{x} * 4;
            std::uint32_t mask = first_screen(first);
            if (mask == 0) continue;
            mask &= second_screen(first);
            if (mask == 0) continue;
            for (; mask != 0; mask &= mask - 1) {
                const auto k = static_cast<std::uint32_t>(std::countr_zero(mask));
                if (passes(first + std::size_t{k} * 4)) return PixelPos{x + k, y};
            }
            first_screen = Screen(s[0]);
            second_screen = Screen(s[1]);
        }
        for (std::uint32_t x = runs * kRun; x <= last_x; ++x) {
            if (passes(row + std::size_t{x} * 4)) return PixelPos{x, y};
        }
        first_screen = Screen(s[0]);
        second_screen = Screen(s[1]);
    }
    return std::nullopt;
}

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

std::array<PixelPos, 16> probe_positions(std::uint32_t tw, std::uint32_t th) {
    std::array<PixelPos, 16> probes{};
    std::size_t i = 0;
    for (std::uint32_t j = 0; j < 4; ++j) {
        for (std::uint32_t k = 0; k < 4; ++k) {
            const auto x = static_cast<std::uint32_t>(std::uint64_t{k} * tw / 4 + tw / 8);
            const auto y = static_cast<std::uint32_t>(std::uint64_t{j} * th / 4 + th / 8);
            probes[i++] = {x, y};
        }
    }
    const std::int64_t cx = tw / 2;
    const std::int64_t cy = th / 2;
    const auto distance = [cx, cy](const PixelPos& p) {
        return std::llabs(std::int64_t{p.x} - cx) + std::llabs(std::int64_t{p.y} - cy);
    };
    std::stable_sort(probes.begin(), probes.end(),
                     [&](const PixelPos& a, const PixelPos& b) { return distance(a) < distance(b); });
    return probes;
}

std::uint32_t grid_step(std::uint32_t tw, std::uint32_t th) {
    const double area = static_cast<double>(tw) * static_cast<double>(th);
    const auto t = static_cast<std::uint32_t>(std::floor(std::sqrt(area / 240.0)));
    return t == 0 ? 1 : t;
}

std::optional<PixelPos> locate_template(const PixelImage& tpl, const PixelImage& capture, std::uint8_t tol) {
    const std::uint32_t tw = tpl.width;
    const std::uint32_t th = tpl.height;
    const std::uint32_t cw = capture.width;
    const std::uint32_t ch = capture.height;
    if (tw == 0 || th == 0 || tw > cw || th > ch) return std::nullopt;
    if (!is_well_formed(tpl) || !is_well_formed(capture)) return std::nullopt;

    const std::uint32_t t = grid_step(tw, th);
    std::vector<Sample> samples;
    samples.reserve(16 + std::size_t{(tw + t - 1) / t} * ((th + t - 1) / t));
    for (const PixelPos p : probe_positions(tw, th)) samples.push_back(make_sample(tpl, p, cw, tol));
    for (std::uint32_t y = 0; y < th; y += t) {
        for (std::uint32_t x = 0; x < tw; x += t) samples.push_back(make_sample(tpl, {x, y}, cw, tol));
    }

    return scan<BaseScreen>(capture, tw, th, samples);
}

namespace {

// The rectangle to capture: `rect` clipped to the screen; none when nothing
// of it is on the screen.
std::optional<CaptureRect> visible_part(const CaptureRect& rect, ScreenCapture& screen) {
    const auto bounds = screen.screen_bounds();
    if (!bounds) return rect;
    return intersect_rects(rect, *bounds);
}

// An empty or inverted rectangle is the capture's error whatever the screen;
// the size limit applies to the part that is captured.
Result<void> refuse_empty(const CaptureRect& rect) {
    if (rect.left < rect.right && rect.top < rect.bottom) return {};
    if (auto size = check_capture_rect(rect); !size) return std::unexpected(std::move(size.error()));
    return {};
}

// The PNG bytes of a step's "image" text: base64 with any white space in it.
Result<std::vector<std::uint8_t>> step_image_bytes(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (const char c : text) {
        if (!is_white_space(c)) compact.push_back(c);
    }
    auto bytes = base64_decode_explained(compact);
    if (!bytes) return fail(fmt("이미지 데이터가 올바르지 않습니다: {}", bytes.error()), bytes.error());
    return std::move(*bytes);
}

bool rect_holds(const CaptureRect& rect, std::uint64_t width, std::uint64_t height) {
    return std::int64_t{rect.right} - rect.left >= static_cast<std::int64_t>(width) &&
           std::int64_t{rect.bottom} - rect.top >= static_cast<std::int64_t>(height);
}

}  // namespace

Result<std::optional<ScreenPoint>> find_image_in_region(const PixelImage& tpl, const CaptureRect& whole,
                                                        std::uint8_t tol, ScreenCapture& screen) {
    if (auto refused = refuse_empty(whole); !refused) return std::unexpected(std::move(refused.error()));
    const auto visible = visible_part(whole, screen);
    if (!visible || !rect_holds(*visible, tpl.width, tpl.height)) return std::optional<ScreenPoint>{};
    const CaptureRect& rect = *visible;
    auto shot = screen.capture(rect);
    if (!shot) return std::unexpected(std::move(shot.error()));
    // A capture always has the rectangle's size; holding to that keeps the
    // point below inside the rectangle and within 32 bits.
    const auto size = check_capture_rect(rect);
    if (!size || shot->width != size->width || shot->height != size->height) {
        return fail("캡처 이미지를 만들 수 없습니다", "capture size differs from the rectangle");
    }
    const auto at = locate_template(tpl, *shot, tol);
    if (!at) return std::optional<ScreenPoint>{};
    const std::int64_t x = std::int64_t{rect.left} + at->x + tpl.width / 2;
    const std::int64_t y = std::int64_t{rect.top} + at->y + tpl.height / 2;
    return std::optional<ScreenPoint>{
        ScreenPoint{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}};
}

Result<PixelImage> decode_step_image(std::string_view text) {
    auto bytes = step_image_bytes(text);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    return decode_png(*bytes);
}

Result<StepTemplate> StepTemplate::read(std::string_view text) {
    auto bytes = step_image_bytes(text);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto header = read_png_header(*bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    StepTemplate tpl;
    tpl.png_ = std::move(*bytes);
    tpl.header_ = *header;
    return tpl;
}

Result<const PixelImage*> StepTemplate::pixels() {
    if (!decoded_) {
        decoded_ = decode_png(png_);
        // The bytes are not needed again either way.
        png_ = {};
    }
    if (!*decoded_) return std::unexpected(decoded_->error());
    return &**decoded_;
}

std::size_t StepTemplate::decoded_bytes() const {
    return decoded_ && *decoded_ ? (*decoded_)->pixels.size() : 0;
}

Result<StepTemplate*> TemplateCache::get(std::string_view text) {
    const std::string key(text);
    if (const auto it = entries_.find(key); it != entries_.end()) {
        trim(it->second.get());
        return it->second.get();
    }
    auto tpl = StepTemplate::read(text);
    if (!tpl) return std::unexpected(std::move(tpl.error()));
    auto& slot = entries_[key];
    slot = std::make_unique<StepTemplate>(std::move(*tpl));
    order_.push_back(key);
    StepTemplate* const got = slot.get();
    trim(got);
    return got;
}

void TemplateCache::trim(const StepTemplate* keep) {
    std::size_t total = 0;
    for (const auto& [key, tpl] : entries_) total += tpl->decoded_bytes();
    for (std::size_t i = 0; total > max_kept_bytes && i < order_.size();) {
        const auto it = entries_.find(order_[i]);
        if (it->second.get() == keep) {
            ++i;
            continue;
        }
        total -= it->second->decoded_bytes();
        entries_.erase(it);
        order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

Result<std::optional<ScreenPoint>> find_template_in_region(StepTemplate& tpl, const CaptureRect& rect,
                                                           std::uint8_t tol, ScreenCapture& screen) {
    if (auto refused = refuse_empty(rect); !refused) return std::unexpected(std::move(refused.error()));
    const auto visible = visible_part(rect, screen);
    if (!visible || !rect_holds(*visible, tpl.header().width, tpl.header().height))
        return std::optional<ScreenPoint>{};
    auto pixels = tpl.pixels();
    if (!pixels) return std::unexpected(pixels.error());
    return find_image_in_region(**pixels, *visible, tol, screen);
}

}  // namespace tav
