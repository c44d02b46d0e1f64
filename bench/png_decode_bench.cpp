// Decoding image-step templates of the largest accepted size: time per decode
// and the peak of memory taken through operator new during it, against the
// decoded RGBA size (the goal is at most about twice that). Templates are
// made once per case: RGBA and RGB at 8 bits, RGBA at 16 bits, interlaced.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "heap_peak.h"
#include "image_find/png_decode.h"

namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
    put_be32(out, static_cast<std::uint32_t>(body.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put_be32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A picture of soft gradients with some noise, as screenshots compress.
std::vector<std::uint8_t> make_png(std::uint32_t side, std::uint8_t color_type, std::uint8_t depth,
                                   bool interlaced) {
    const int channels = color_type == 6 ? 4 : 3;
    const std::size_t row = std::size_t{side} * channels * (depth / 8);
    // One length per scanline: the passes' rows when interlaced.
    std::vector<std::size_t> rows;
    if (interlaced) {
        constexpr std::uint32_t pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : pass) {
            const std::size_t w = (side - p[0] + p[2] - 1) / p[2];
            const std::size_t h = (side - p[1] + p[3] - 1) / p[3];
            rows.insert(rows.end(), h, w * channels * (depth / 8));
        }
    } else {
        rows.assign(side, row);
    }
    std::mt19937 rng(7);
    std::vector<std::uint8_t> raw;
    raw.reserve((row + 1) * side * 2);
    std::size_t n = 0;
    for (const std::size_t length : rows) {
        raw.push_back(1);  // each byte as the difference from the one to its left
        for (std::size_t k = 0; k < length; ++k, ++n)
            raw.push_back(static_cast<std::uint8_t>((rng() & 3) + (n / 4096) % 7));
    }
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 1);
    packed.resize(packed_size);
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> ihdr;
    put_be32(ihdr, side);
    put_be32(ihdr, side);
    ihdr.insert(ihdr.end(), {depth, color_type, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    put_chunk(png, "IHDR", ihdr);
    put_chunk(png, "IDAT", packed);
    put_chunk(png, "IEND", {});
    return png;
}

void BM_DecodeTemplate(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(state.range(0));
    const auto color_type = static_cast<std::uint8_t>(state.range(1));
    const auto depth = static_cast<std::uint8_t>(state.range(2));
    const bool interlaced = state.range(3) != 0;
    const auto png = make_png(side, color_type, depth, interlaced);
    const double rgba = double(side) * side * 4;
    double worst = 0;
    for (auto _ : state) {
        const std::size_t base = heap_peak::start();
        auto image = tav::decode_png(png);
        if (!image) {
            state.SkipWithError(image.error().detail.c_str());
            return;
        }
        worst = std::max(worst, double(heap_peak::peak.load() - base) / rgba);
        benchmark::DoNotOptimize(image->pixels.data());
    }
    state.counters["peak_per_rgba"] = worst;
    state.counters["file_MB"] = double(png.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_DecodeTemplate)
    ->ArgNames({"side", "colour", "depth", "interlaced"})
    ->Args({8192, 6, 8, 0})
    ->Args({8192, 2, 8, 0})
    ->Args({4096, 6, 16, 0})
    ->Args({4096, 6, 8, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
