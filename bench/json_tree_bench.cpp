// The memory a JSON text takes while it is parsed, against the text's size: the tree
// the parser builds (or the nothing it builds before it refuses), per shape of text at
// 32 MB. The goal: a text is accepted or refused within about 16 times its size plus a
// few MB; a refused one takes almost nothing.
#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"
#include "heap_peak.h"

namespace {

constexpr std::size_t kTextBytes = 32u << 20;

std::string repeated(std::string_view head, std::string_view item, std::string_view tail) {
    std::string out(head);
    const std::size_t n = (kTextBytes - head.size() - tail.size()) / (item.size() + 1);
    out.reserve(head.size() + n * (item.size() + 1) + tail.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        out += item;
    }
    return out += tail;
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
        }
        peak = std::max(peak, heap_peak::peak.load() - before);
    }
    state.counters["text_MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
    state.counters["peak_per_text"] = static_cast<double>(peak) / static_cast<double>(text.size());
    state.counters["accepted"] = accepted ? 1 : 0;
}

void BM_RunOfZeros(benchmark::State& state) {
    parse(state, repeated("[", "0", "]"));
}
void BM_EmptyArrays(benchmark::State& state) {
    parse(state, repeated("[", "[]", "]"));
}
void BM_EmptyObjects(benchmark::State& state) {
    parse(state, repeated("[", "{}", "]"));
}
void BM_OneLetterCells(benchmark::State& state) {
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
BENCHMARK(BM_EmptyArrays)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EmptyObjects)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneLetterCells)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneLetterColumn)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KeySteps)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OneMemberObjects)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
