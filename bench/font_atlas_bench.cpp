// The theme's font atlas at start: baking every face and size with the Hangul ranges,
// against reading the same atlas back from its cache file. The fonts are Debian's
// stand-ins under the Windows names (fonts-nanum, fonts-dejavu-core), at scale 1 and
// 1.5. Each iteration uses a new atlas, as a start does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "ui/theme/font_cache.h"
#include "ui/theme/fonts.h"

namespace {

namespace fs = std::filesystem;
using tav::ui::FontDefinitions;
using tav::ui::ThemeFonts;

// A fonts folder with the stand-ins, made once.
const fs::path& fonts_folder() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("tav-bench-fonts-" + std::to_string(std::random_device{}()));
        fs::create_directories(d);
        const std::pair<const char*, const char*> files[] = {
            {"/usr/share/fonts/truetype/nanum/NanumGothic.ttf", "malgun.ttf"},
            {"/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf", "malgunbd.ttf"},
            {"/usr/share/fonts/truetype/nanum/NanumGothicCoding.ttf", "consola.ttf"},
            {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "seguisym.ttf"},
        };
        for (const auto& [from, to] : files) fs::copy_file(from, d / to, fs::copy_options::overwrite_existing);
        return d;
    }();
    return dir;
}

float scale_of(const benchmark::State& state) {
    return static_cast<float>(state.range(0)) / 100.0f;
}

void BM_BakeAtlas(benchmark::State& state) {
    const FontDefinitions defs = tav::ui::theme_font_definitions(fonts_folder());
    for (auto _ : state) {
        ThemeFonts fonts;
        fonts.rebuild(defs, scale_of(state));
        benchmark::DoNotOptimize(fonts.stats().glyphs);
    }
}
BENCHMARK(BM_BakeAtlas)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_ReadAtlasFromCache(benchmark::State& state) {
    const FontDefinitions defs = tav::ui::theme_font_definitions(fonts_folder());
    const fs::path cache = fonts_folder() / ("atlas-" + std::to_string(state.range(0)) + ".cache");
    {
        ThemeFonts fonts(cache);
        fonts.rebuild(defs, scale_of(state));
    }
    for (auto _ : state) {
        ThemeFonts fonts(cache);
        fonts.rebuild(defs, scale_of(state));
        if (!fonts.stats().from_cache) state.SkipWithError("the cache was not used");
        benchmark::DoNotOptimize(fonts.stats().glyphs);
    }
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(cache));
}
BENCHMARK(BM_ReadAtlasFromCache)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

}  // namespace
