// The memory a JSON text takes while it is parsed, against the text's size: the tree
// the parser builds (or the part it builds before it refuses), per shape of text at
// about 32 MB. Beside it, a gzip macro file of 255 KB whose text is a run of zeros,
// read from disk through the macro file reader. The goal: a text is accepted or
// refused within about 16 times its size plus a few MB, the inflated text included.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "../tests/model/storage_support.h"
#include "core/json_release.h"
#include "heap_peak.h"
#include "tvr/macro_file.h"

namespace {

constexpr std::size_t kTextBytes = 32u << 20;

std::string repeated(std::string_view head, std::string_view item, std::size_t n, std::string_view tail) {
    std::string out(head);
    out.reserve(head.size() + n * (item.size() + 1) + tail.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        out += item;
    }
    return out += tail;
}

std::string repeated(std::string_view head, std::string_view item, std::string_view tail) {
    return repeated(head, item, (kTextBytes - head.size() - tail.size()) / (item.size() + 1), tail);
}

void report(benchmark::State& state, std::size_t peak, std::size_t text_size, bool accepted) {
    state.counters["text_MB"] = static_cast<double>(text_size) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_text"] = static_cast<double>(peak) / static_cast<double>(text_size);
    state.counters["accepted"] = accepted ? 1 : 0;
}

void parse(benchmark::State& state, const std::string& text) {
    std::size_t peak = 0;
    bool accepted = false;
    for (auto _ : state) {
        const std::size_t before = heap_peak::start();
        {
            auto tree = tav::json_parse(text);
            accepted = tree.has_value();
            benchmark::DoNotOptimize(tree);
            // Released as the macro file reader does: the library's own destruction
            // would add a list as long as the widest array.
            if (tree) tav::json_release(*tree);
        }
        peak = std::max(peak, heap_peak::peak.load() - before);
    }
    report(state, peak, text.size(), accepted);
}

void BM_RunOfZeros(benchmark::State& state) {
    parse(state, repeated("[", "0", "]"));
}
// One value past a power of two: the array's last growth holds three times its values.
void BM_RunOfZerosPastAPowerOfTwo(benchmark::State& state) {
    parse(state, repeated("[", "0", (std::size_t{1} << 24) + 1, "]"));
}
void BM_Numbers(benchmark::State& state) {
    parse(state, repeated("[", "1234", "]"));
}
void BM_EmptyArrays(benchmark::State& state) {
    parse(state, repeated("[", "[]", "]"));
}
void BM_EmptyObjects(benchmark::State& state) {
    parse(state, repeated("[", "{}", "]"));
}
void BM_NestedEmptyArrays(benchmark::State& state) {
    parse(state, repeated("[", "[[]]", "]"));
}
void BM_ShortStrings(benchmark::State& state) {
    parse(state, repeated("[", R"("a")", "]"));
}
void BM_OneLetterCells4(benchmark::State& state) {
    parse(state, repeated("[", R"(["a","b","c","d"])", "]"));
}
void BM_OneLetterCells10(benchmark::State& state) {
    parse(state, repeated("[", R"(["a","b","c","d","e","f","g","h","i","j"])", "]"));
}
void BM_OneLetterColumn(benchmark::State& state) {
    parse(state, repeated("[", R"(["a"])", "]"));
}
void BM_KeySteps(benchmark::State& state) {
    parse(state, repeated(R"({"macros":[{"name":"기록","scripts":[)", R"({"key":"a","type":"key"})", "]}]}"));
}
void BM_OneMemberObjects(benchmark::State& state) {
    parse(state, repeated("[", R"({"a":0})", "]"));
}

BENCHMARK(BM_RunOfZeros)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RunOfZerosPastAPowerOfTwo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Numbers)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EmptyArrays)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EmptyObjects)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NestedEmptyArrays)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ShortStrings)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneLetterCells4)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneLetterCells10)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneLetterColumn)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeySteps)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneMemberObjects)->Unit(benchmark::kMillisecond)->Iterations(1);

// `{"macros":[0,0,...]}` of `text_size` bytes, gzip at level 9, made piece by piece.
std::string gzip_run_of_zeros(std::size_t text_size) {
    const std::string head = R"({"macros":[0)";
    const std::string tail = "]}";
    std::string piece;
    for (std::size_t i = 0; i < (1u << 19); ++i) piece += ",0";
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    char buf[65536];
    const auto feed = [&](std::string_view bytes, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        z.avail_in = static_cast<uInt>(bytes.size());
        int rc = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    };
    feed(head, Z_NO_FLUSH);
    std::size_t left = text_size - head.size() - tail.size();
    while (left > 0) {
        const std::size_t n = std::min(left, piece.size());
        feed(std::string_view(piece).substr(0, n), Z_NO_FLUSH);
        left -= n;
    }
    feed(tail, Z_FINISH);
    deflateEnd(&z);
    return out;
}

void BM_MacroFileRunOfZeros(benchmark::State& state) {
    // As much text as a 255 KB file holds at deflate's best ratio, under the reader's
    // 256 MiB limit.
    constexpr std::size_t kInflated = 255'000u * 1'000u;
    const tav::test::TempFolder dir;
    const std::string bytes = gzip_run_of_zeros(kInflated);
    tav::test::write_bytes(dir / "영.tvr", bytes);
    std::size_t peak = 0;
    bool accepted = false;
    std::string refusal;
    for (auto _ : state) {
        const std::size_t before = heap_peak::start();
        {
            auto file = tav::tvr::read_macro_file(dir / "영.tvr");
            accepted = file.has_value();
            if (!file) refusal = file.error().message.substr(0, 80);
            benchmark::DoNotOptimize(file);
        }
        peak = std::max(peak, heap_peak::peak.load() - before);
    }
    report(state, peak, kInflated, accepted);
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1e3;
    state.SetLabel(refusal);
}

BENCHMARK(BM_MacroFileRunOfZeros)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
