// The font atlas at start, step by step, as the program does it before its window shows,
// run under Wine or on Windows:
//   start_atlas_bench.exe [CACHE_FILE] [RUNS]
// reading the system fonts, the cache file, the cache key, the restore, and the whole
// rebuild from the cache; the cache file is made by a bake first when it is missing.
#include <windows.h>
// windows.h first: shellapi.h needs its types.
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/path.h"
#include "ui/theme/font_cache.h"
#include "ui/theme/fonts.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    // The other benches are plain main() programs; the wide arguments come from the system.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    using namespace tav::ui;
    const std::filesystem::path cache = argc > 1 ? std::filesystem::path(argv[1])
                                                 : std::filesystem::temp_directory_path() / "tav-atlas.cache";
    const int runs = argc > 2 ? std::max(1, _wtoi(argv[2])) : 7;
    const float k = 1.0f;

    {
        ThemeFonts baked(cache);
        const auto start = Clock::now();
        baked.rebuild(theme_font_definitions(windows_fonts_folder()), k);
        std::printf("first rebuild (%s): %.1f ms, %d x %d, %d glyphs\n",
                    baked.stats().from_cache ? "from the cache" : "baked", ms_since(start),
                    baked.stats().width, baked.stats().height, baked.stats().glyphs);
    }

    std::vector<double> fonts_ms, read_ms, key_ms, restore_ms, whole_ms;
    for (int i = 0; i < runs; ++i) {
        auto t = Clock::now();
        const FontDefinitions defs = theme_font_definitions(windows_fonts_folder());
        fonts_ms.push_back(ms_since(t));

        t = Clock::now();
        const auto bytes = read_font_cache_file(cache);
        read_ms.push_back(ms_since(t));
        if (!bytes) {
            std::printf("no cache file\n");
            return 1;
        }

        // The atlas's inputs as a rebuild adds them, then the key and the restore alone.
        ThemeFonts inputs;
        inputs.rebuild(FontDefinitions::toolkit_defaults(), k);
        t = Clock::now();
        const std::uint64_t key = font_cache_key(defs, k, plan_font_bakes(k), inputs.atlas);
        key_ms.push_back(ms_since(t));
        (void)key;

        t = Clock::now();
        ThemeFonts whole(cache);
        whole.rebuild(defs, k);
        whole_ms.push_back(ms_since(t));
        if (!whole.stats().from_cache) {
            std::printf("the cache was not used\n");
            return 1;
        }
        restore_ms.push_back(whole.stats().build_ms);
    }
    std::printf(
        "medians of %d runs: font files %.1f ms, cache file %.1f ms, key %.1f ms, rebuild from the cache "
        "%.1f ms (its own count %.1f ms)\n",
        runs, median(fonts_ms), median(read_ms), median(key_ms), median(whole_ms), median(restore_ms));
    return 0;
}
