// One sync pass over a macro folder of 1,000 files that did not change since the last
// sync, against the in-memory vault behind the HTTP seam: what a pass costs when there
// is nothing to do (a listing, a local scan, reading and hashing every file).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "core/path.h"
#include "settings/settings.h"
#include "sync/fake_vault.h"
#include "sync/sync_pass.h"
#include "sync/sync_start.h"

namespace tav {
namespace {

void BM_SyncPassUnchangedFolder(benchmark::State& state) {
    const auto files = static_cast<int>(state.range(0));
    const auto folder = std::filesystem::temp_directory_path() /
                        path_from_utf8("tavrune 동기화 벤치 " + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    auto vault = std::make_shared<test::FakeVault>();
    const web::WebTarget target{vault, "https://vault.test"};
    CloudSentMap sent;
    CloudRevMap rev;
    const std::string payload = sync::settings_payload(default_settings()).value();
    vault->put(std::string(sync::SETTINGS_ITEM_NAME), payload, 1);
    sent[std::string(sync::SETTINGS_ITEM_NAME)] = sync::sha256_hex(payload);
    rev[std::string(sync::SETTINGS_ITEM_NAME)] = 1;
    // Macro files of a typical size: a few kilobytes of compressed JSON.
    std::mt19937 random(7);
    for (int i = 0; i < files; ++i) {
        const std::string name = "매크로 " + std::to_string(i) + ".tvr";
        std::string content(4096, '\0');
        for (char& c : content) c = static_cast<char>(random());
        std::ofstream(folder / path_from_utf8(name), std::ios::binary) << content;
        vault->put(name, content, i + 1);
        sent[name] = sync::sha256_hex(content);
        rev[name] = i + 1;
    }
    std::size_t requests = 0;
    for (auto _ : state) {
        sync::SyncPassInput input{"토큰", folder, payload, std::nullopt, false, nullptr};
        auto outcome = sync::sync_pass(target, input, sent, rev, &requests);
        benchmark::DoNotOptimize(outcome);
    }
    state.counters["requests"] = static_cast<double>(requests);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SyncPassUnchangedFolder)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tav
