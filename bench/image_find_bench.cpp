// Image search over a full-HD capture: the hot loop of a waiting find_image
// step. The main table runs the sampled search and a plain every-pixel
// comparison side by side on a desktop-like screen, with square templates of
// 16, 48 (a task-bar icon, and a desktop icon whose corners show the
// wallpaper) and 100 pixels, found late in the scan and not found, at
// tolerance 0 and 18. Further cases: a busy screen of pure noise, and plain
// screens where the probes near the template's centre match almost everywhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "image_find/image_search.h"

namespace {

using tav::PixelImage;
using tav::PixelPos;

constexpr std::uint32_t kScreenW = 1920;
constexpr std::uint32_t kScreenH = 1080;

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

std::uint8_t clamp_byte(int v) {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

PixelImage solid(std::uint32_t w, std::uint32_t h, std::uint8_t v) {
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, v)};
    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
    return img;
}

PixelImage noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    PixelImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (auto& b : img.pixels) b = static_cast<std::uint8_t>(rng());
    return img;
}

PixelImage crop(const PixelImage& src, PixelPos at, std::uint32_t w, std::uint32_t h) {
    PixelImage out{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y) {
        const auto* row = src.pixels.data() + (std::size_t{at.y + y} * src.width + at.x) * 4;
        out.pixels.insert(out.pixels.end(), row, row + std::size_t{w} * 4);
    }
    return out;
}

void paste(PixelImage& dst, const PixelImage& src, std::uint32_t x0, std::uint32_t y0) {
    for (std::uint32_t y = 0; y < src.height; ++y) {
        std::copy_n(src.pixels.data() + std::size_t{y} * src.width * 4, std::size_t{src.width} * 4,
                    dst.pixels.data() + (std::size_t{y0 + y} * dst.width + x0) * 4);
    }
}

// A drawing surface over a screen image; everything outside it is clipped.
class Canvas {
  public:
    explicit Canvas(PixelImage& img) : img_(img) {}

    void blend(int x, int y, Rgb c, int alpha = 256) {
        if (x < 0 || y < 0 || x >= static_cast<int>(img_.width) || y >= static_cast<int>(img_.height)) return;
        std::uint8_t* p = img_.pixels.data() + (std::size_t(y) * img_.width + std::size_t(x)) * 4;
        p[0] = static_cast<std::uint8_t>((c.r * alpha + p[0] * (256 - alpha)) >> 8);
        p[1] = static_cast<std::uint8_t>((c.g * alpha + p[1] * (256 - alpha)) >> 8);
        p[2] = static_cast<std::uint8_t>((c.b * alpha + p[2] * (256 - alpha)) >> 8);
        p[3] = 255;
    }
    void fill(int x0, int y0, int w, int h, Rgb c) {
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x) blend(x, y, c);
        }
    }
    void frame(int x0, int y0, int w, int h, Rgb c) {
        fill(x0, y0, w, 1, c);
        fill(x0, y0 + h - 1, w, 1, c);
        fill(x0, y0, 1, h, c);
        fill(x0 + w - 1, y0, 1, h, c);
    }

  private:
    PixelImage& img_;
};

// Lines of made-up glyphs, 7 × 12 cells, with anti-aliased ink.
void draw_text(Canvas& canvas, int x0, int y0, int width, int lines, Rgb ink, std::mt19937& rng) {
    for (int line = 0; line < lines; ++line) {
        const int y = y0 + line * 20;
        int x = x0;
        const int end = x0 + width - static_cast<int>(rng() % std::max(1, width / 3));
        while (x + 8 < end) {
            const int word = 2 + static_cast<int>(rng() % 7);
            for (int g = 0; g < word && x + 8 < end; ++g, x += 8) {
                for (int gy = 2; gy < 11; ++gy) {
                    for (int gx = 1; gx < 6; ++gx) {
                        if (rng() % 100 < 38)
                            canvas.blend(x + gx, y + gy, ink, 96 + static_cast<int>(rng() % 161));
                    }
                }
            }
            x += 5;
        }
    }
}

// A square application icon: a rounded tile, shaded from the top, with a few
// shapes on it; the corners show what lies beneath.
void draw_icon(Canvas& canvas, int x0, int y0, int size, std::mt19937& rng) {
    const Rgb base{static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                   static_cast<std::uint8_t>(rng())};
    const int radius = std::max(2, size / 6);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = std::max({radius - x, x - (size - 1 - radius), 0});
            const int dy = std::max({radius - y, y - (size - 1 - radius), 0});
            if (dx * dx + dy * dy > radius * radius) continue;
            const int light = 40 - 80 * y / size;
            canvas.blend(
                x0 + x, y0 + y,
                {clamp_byte(base.r + light), clamp_byte(base.g + light), clamp_byte(base.b + light)});
        }
    }
    for (int shape = 0; shape < 3; ++shape) {
        const int w = size / 5 + static_cast<int>(rng() % std::uint32_t(size / 3));
        const int h = size / 5 + static_cast<int>(rng() % std::uint32_t(size / 3));
        const int x = x0 + size / 6 + static_cast<int>(rng() % std::uint32_t(size / 2));
        const int y = y0 + size / 6 + static_cast<int>(rng() % std::uint32_t(size / 2));
        const Rgb c = rng() % 2 ? Rgb{250, 250, 250} : Rgb{25, 25, 35};
        const int alpha = 160 + static_cast<int>(rng() % 97);
        for (int yy = y; yy < std::min(y + h, y0 + size - 2); ++yy) {
            for (int xx = x; xx < std::min(x + w, x0 + size - 2); ++xx) canvas.blend(xx, yy, c, alpha);
        }
    }
}

// Where the found templates lie: near the bottom of the screen, at odd
// offsets, so a search scans most of it first.
constexpr PixelPos kToolIcon{1665, 867};   // a 16 × 16 tool-bar icon of the last window
constexpr PixelPos kTaskIcon{1415, 1032};  // a 40 × 40 task-bar icon with its 4-pixel margin
constexpr PixelPos kDesktopIcon{27, 791};  // a 48 × 48 desktop icon, the wallpaper in its corners
constexpr PixelPos kPanel{1693, 913};      // text and a button inside the last window

// A desktop: a photo-like wallpaper (gradient with grain), icons with labels,
// overlapping windows with title bars, tool bars, text and buttons, and a task
// bar. The layout is fixed; `content` decides the icons' colours and shapes
// and the text, so two contents differ only inside those.
PixelImage desktop(std::uint32_t content) {
    PixelImage img{kScreenW, kScreenH, std::vector<std::uint8_t>(std::size_t{kScreenW} * kScreenH * 4)};
    std::mt19937 grain(1);
    for (std::uint32_t y = 0; y < kScreenH; ++y) {
        for (std::uint32_t x = 0; x < kScreenW; ++x) {
            std::uint8_t* p = img.pixels.data() + (std::size_t{y} * kScreenW + x) * 4;
            const int n = static_cast<int>(grain() % 9) - 4;
            p[0] = clamp_byte(40 + static_cast<int>(60 * x / kScreenW) + n);
            p[1] = clamp_byte(70 + static_cast<int>(50 * y / kScreenH) + n);
            p[2] = clamp_byte(120 + static_cast<int>(80 * (x + y) / (kScreenW + kScreenH)) + n);
            p[3] = 255;
        }
    }
    Canvas canvas(img);
    std::mt19937 rng(content);
    for (int i = 0; i < 9; ++i) {
        draw_icon(canvas, 27, 21 + i * 110, 48, rng);
        draw_text(canvas, 16, 72 + i * 110, 72, 1, {255, 255, 255}, rng);
    }
    struct Window {
        int x, y, w, h;
    };
    const Window windows[] = {{180, 60, 900, 620},  {700, 200, 760, 540},  {1180, 90, 640, 460},
                              {300, 560, 820, 440}, {1400, 600, 480, 420}, {1561, 830, 340, 190}};
    for (const Window& w : windows) {
        canvas.fill(w.x, w.y, w.w, w.h, {249, 249, 249});
        canvas.fill(w.x, w.y, w.w, 30, {238, 238, 240});
        canvas.frame(w.x, w.y, w.w, w.h, {200, 200, 204});
        draw_text(canvas, w.x + 12, w.y + 9, w.w / 3, 1, {30, 30, 30}, rng);
        for (int i = 0; i < w.w / 24 - 2; ++i) draw_icon(canvas, w.x + 8 + i * 24, w.y + 37, 16, rng);
        canvas.fill(w.x + 1, w.y + 59, w.w - 2, 1, {225, 225, 228});
        const int lines = (w.h - 110) / 20;
        draw_text(canvas, w.x + 16, w.y + 70, w.w - 32, lines, {40, 40, 40}, rng);
        for (int b = 0; b < 2; ++b) {
            const int bx = w.x + w.w - 2 * 96 + b * 90, by = w.y + w.h - 36;
            canvas.fill(bx, by, 80, 26, {225, 225, 225});
            canvas.frame(bx, by, 80, 26, {173, 173, 173});
            draw_text(canvas, bx + 14, by + 7, 52, 1, {20, 20, 20}, rng);
        }
    }
    canvas.fill(0, kScreenH - 48, kScreenW, 48, {32, 36, 44});
    for (int i = 0; i < 24; ++i) draw_icon(canvas, 299 + i * 56, kScreenH - 44, 40, rng);
    draw_text(canvas, kScreenW - 110, kScreenH - 38, 90, 2, {230, 230, 230}, rng);
    return img;
}

// The comparison the search is measured against: every position, every
// template pixel in reading order, leaving a position at its first mismatch.
std::optional<PixelPos> plain_search(const PixelImage& tpl, const PixelImage& cap, std::uint8_t tol) {
    const std::uint32_t tw = tpl.width, th = tpl.height, cw = cap.width, ch = cap.height;
    if (tw == 0 || th == 0 || tw > cw || th > ch) return std::nullopt;
    for (std::uint32_t y = 0; y + th <= ch; ++y) {
        for (std::uint32_t x = 0; x + tw <= cw; ++x) {
            bool match = true;
            for (std::uint32_t ty = 0; ty < th && match; ++ty) {
                const std::uint8_t* a = tpl.pixels.data() + std::size_t{ty} * tw * 4;
                const std::uint8_t* b = cap.pixels.data() + (std::size_t{y + ty} * cw + x) * 4;
                for (std::uint32_t i = 0; i < tw * 4; i += 4) {
                    if (std::abs(a[i] - b[i]) > tol || std::abs(a[i + 1] - b[i + 1]) > tol ||
                        std::abs(a[i + 2] - b[i + 2]) > tol) {
                        match = false;
                        break;
                    }
                }
            }
            if (match) return PixelPos{x, y};
        }
    }
    return std::nullopt;
}

using SearchFn = std::optional<PixelPos> (*)(const PixelImage&, const PixelImage&, std::uint8_t);

std::int64_t positions(const PixelImage& tpl, const PixelImage& screen) {
    return std::int64_t{screen.width - tpl.width + 1} * (screen.height - tpl.height + 1);
}

// What a case expects: not found, or found with its top-left corner here.
struct Expected {
    bool found = false;
    PixelPos at;
};

// Runs one search repeatedly, after checking that it gives the expected answer.
void run(benchmark::State& state, SearchFn search, const PixelImage& tpl, const PixelImage& screen,
         std::uint8_t tol, Expected want) {
    const auto got = search(tpl, screen, tol);
    if (got.has_value() != want.found || (got && *got != want.at)) {
        state.SkipWithError("the search gave another answer than expected");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(search(tpl, screen, tol));
    state.SetItemsProcessed(state.iterations() * positions(tpl, screen));
}

const PixelImage& desktop_a() {
    static const PixelImage screen = desktop(11);
    return screen;
}

const PixelImage& desktop_b() {
    static const PixelImage screen = desktop(12);
    return screen;
}

struct DesktopCase {
    const char* name;
    std::uint32_t size;
    PixelPos at;
};

// The found template is cut from the screen; the missing one is cut from the
// same place of the same desktop with other icons and text, as when a button
// changed its state.
void register_desktop_cases() {
    const DesktopCase cases[] = {{"16x16", 16, kToolIcon},
                                 {"48x48", 48, kTaskIcon},
                                 {"100x100", 100, kPanel},
                                 {"48x48_on_wallpaper", 48, kDesktopIcon}};
    for (const DesktopCase& c : cases) {
        for (const bool found : {false, true}) {
            for (const std::uint8_t tol : {0, 18}) {
                for (const bool plain : {false, true}) {
                    const std::string name = std::string(plain ? "Plain" : "Sampled") + "/" + c.name + "/" +
                                             (found ? "found" : "not_found") + "/tol" + std::to_string(tol);
                    benchmark::RegisterBenchmark(name.c_str(), [c, found, tol,
                                                                plain](benchmark::State& state) {
                        const PixelImage tpl = crop(found ? desktop_a() : desktop_b(), c.at, c.size, c.size);
                        run(state, plain ? plain_search : tav::locate_template, tpl, desktop_a(), tol,
                            Expected{found, c.at});
                    })->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
}

void BM_BusyScreenNotFound(benchmark::State& state, SearchFn search) {
    static const PixelImage screen = noise(kScreenW, kScreenH, 1);
    static const PixelImage tpl = noise(48, 48, 2);
    run(state, search, tpl, screen, 18, Expected{});
}
BENCHMARK_CAPTURE(BM_BusyScreenNotFound, Sampled, tav::locate_template)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BusyScreenNotFound, Plain, plain_search)->Unit(benchmark::kMillisecond);

void BM_BusyScreenFoundNearTheEnd(benchmark::State& state) {
    static const PixelImage tpl = noise(64, 64, 2);
    static const PixelImage screen = [] {
        PixelImage s = noise(kScreenW, kScreenH, 1);
        paste(s, tpl, 1801, 1001);
        return s;
    }();
    run(state, tav::locate_template, tpl, screen, 18, Expected{true, {1801, 1001}});
}
BENCHMARK(BM_BusyScreenFoundNearTheEnd)->Unit(benchmark::kMillisecond);

// Every probe matches the white screen; only a corner pixel differs.
void BM_PlainScreenCornerDetail(benchmark::State& state) {
    static const PixelImage screen = solid(kScreenW, kScreenH, 255);
    static const PixelImage tpl = [] {
        PixelImage t = solid(100, 100, 255);
        t.pixels[0] = 0;
        return t;
    }();
    run(state, tav::locate_template, tpl, screen, 18, Expected{});
}
BENCHMARK(BM_PlainScreenCornerDetail)->Unit(benchmark::kMillisecond);

// Flat panels of a few greys with thin borders; a button-like template (flat
// face, dark border on the top and left) shares its face colour with the
// panels in many places.
PixelImage panels() {
    PixelImage img = solid(kScreenW, kScreenH, 240);
    std::mt19937 rng(3);
    for (int panel = 0; panel < 40; ++panel) {
        const std::uint32_t x0 = rng() % (kScreenW - 200), y0 = rng() % (kScreenH - 150);
        const std::uint32_t w = 100 + rng() % 400, h = 50 + rng() % 300;
        const auto shade = static_cast<std::uint8_t>(200 + (rng() % 4) * 15);
        for (std::uint32_t y = y0; y < std::min(kScreenH, y0 + h); ++y) {
            for (std::uint32_t x = x0; x < std::min(kScreenW, x0 + w); ++x) {
                const bool border = y == y0 || x == x0;
                std::uint8_t* p = img.pixels.data() + (std::size_t{y} * kScreenW + x) * 4;
                p[0] = p[1] = p[2] = border ? 90 : shade;
            }
        }
    }
    return img;
}

void BM_PanelsButtonNotFound(benchmark::State& state) {
    static const PixelImage screen = panels();
    static const PixelImage tpl = [] {
        PixelImage t = solid(80, 24, 230);
        for (std::uint32_t x = 0; x < 80; ++x) t.pixels[x * 4] = 0;
        for (std::uint32_t y = 0; y < 24; ++y) t.pixels[std::size_t{y} * 80 * 4] = 0;
        return t;
    }();
    run(state, tav::locate_template, tpl, screen, 18, Expected{});
}
BENCHMARK(BM_PanelsButtonNotFound)->Unit(benchmark::kMillisecond);

const bool registered = (register_desktop_cases(), true);

}  // namespace
