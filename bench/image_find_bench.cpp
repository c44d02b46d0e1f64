// Image search over a full-HD capture: the hot loop of a waiting find_image
// step. Cases: a busy screen with no match, a match near the end, and plain
// screens where the probes near the template's centre match almost everywhere.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "image_find/image_search.h"

namespace {

using tav::PixelImage;

constexpr std::uint32_t kScreenW = 1920;
constexpr std::uint32_t kScreenH = 1080;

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

// Flat panels of a few greys with thin borders, like application windows.
PixelImage desktop_like() {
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

void paste(PixelImage& dst, const PixelImage& src, std::uint32_t x0, std::uint32_t y0) {
    for (std::uint32_t y = 0; y < src.height; ++y) {
        std::copy_n(src.pixels.data() + std::size_t{y} * src.width * 4, std::size_t{src.width} * 4,
                    dst.pixels.data() + (std::size_t{y0 + y} * dst.width + x0) * 4);
    }
}

void run(benchmark::State& state, const PixelImage& tpl, const PixelImage& screen, std::uint8_t tol) {
    for (auto _ : state) benchmark::DoNotOptimize(tav::locate_template(tpl, screen, tol));
    state.SetItemsProcessed(state.iterations() * (kScreenW / 2) * (kScreenH / 2));
}

void BM_BusyScreenNotFound(benchmark::State& state) {
    static const PixelImage screen = noise(kScreenW, kScreenH, 1);
    static const PixelImage tpl = noise(64, 64, 2);
    run(state, tpl, screen, 18);
}
BENCHMARK(BM_BusyScreenNotFound)->Unit(benchmark::kMillisecond);

void BM_BusyScreenFoundNearTheEnd(benchmark::State& state) {
    static const PixelImage tpl = noise(64, 64, 2);
    static const PixelImage screen = [] {
        PixelImage s = noise(kScreenW, kScreenH, 1);
        paste(s, tpl, 1800, 1000);
        return s;
    }();
    run(state, tpl, screen, 18);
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
    run(state, tpl, screen, 18);
}
BENCHMARK(BM_PlainScreenCornerDetail)->Unit(benchmark::kMillisecond);

// A button-like template: flat face, dark border on the top and left; the screen's panels
// share its face colour in many places.
void BM_DesktopButtonNotFound(benchmark::State& state) {
    static const PixelImage screen = desktop_like();
    static const PixelImage tpl = [] {
        PixelImage t = solid(80, 24, 230);
        for (std::uint32_t x = 0; x < 80; ++x) t.pixels[x * 4] = 0;
        for (std::uint32_t y = 0; y < 24; ++y) t.pixels[std::size_t{y} * 80 * 4] = 0;
        return t;
    }();
    run(state, tpl, screen, 18);
}
BENCHMARK(BM_DesktopButtonNotFound)->Unit(benchmark::kMillisecond);

}  // namespace
