// Sync passes over a macro folder of COUNT files (default 1000) that did not change
// since the last sync, over real HTTPS (WinHTTP) against the tests' stand-in web
// service: the time of each pass and the requests it made. The stand-in's vault is
// filled with the same files first. Run under Wine by bench/win/sync_http_bench.sh,
// which starts the stand-in and trusts its test CA in a prefix of its own:
//
//   wine sync_http_bench.exe STANDIN_DIR MACRO_DIR [COUNT] [PASSES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <variant>

#include "core/json.h"
#include "core/path.h"
#include "settings/settings.h"
#include "sync/sync_pass.h"
#include "sync/sync_start.h"
#include "sync/vault_items.h"
#include "web/web_request.h"

namespace {

std::string hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tav;
    if (argc < 3) {
        std::fprintf(stderr, "usage: sync_http_bench STANDIN_DIR MACRO_DIR [COUNT] [PASSES]\n");
        return 2;
    }
    const auto standin = path_from_utf8(argv[1]);
    const auto folder = path_from_utf8(argv[2]);
    const int count = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int passes = argc > 4 ? std::atoi(argv[4]) : 5;
    std::filesystem::create_directories(folder);

    CloudSentMap sent;
    CloudRevMap rev;
    Json vault = Json::object();
    const std::string payload = sync::settings_payload(default_settings()).value();
    const std::string settings_name(sync::SETTINGS_ITEM_NAME);
    vault[settings_name] = Json{{"content_hex", hex(payload)}, {"rev", 1}, {"deleted", false}};
    sent[settings_name] = sync::sha256_hex(payload);
    rev[settings_name] = 1;
    // Macro files of a typical size: a few kilobytes of compressed JSON.
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i) {
        const std::string name = "매크로 " + std::to_string(i) + ".tvr";
        std::string content(4096, '\0');
        for (char& c : content) c = static_cast<char>(random());
        std::ofstream(folder / path_from_utf8(name), std::ios::binary) << content;
        vault[name] = Json{{"content_hex", hex(content)}, {"rev", i + 1}, {"deleted", false}};
        sent[name] = sync::sha256_hex(content);
        rev[name] = i + 1;
    }
    std::ofstream(standin / "vault.json", std::ios::binary) << json_write(vault);

    const auto target = web::system_web_target();
    int failures = 0;
    // The listing request alone, to tell the service's share from the local scan's.
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const auto listing = web::web_request_on(*target.client, target.origin, "GET", "/api/sync",
                                                 "token-bench", "", std::nullopt);
        const auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("listing alone: %.1f ms, %zu bytes%s\n", ms, listing ? listing->body.size() : 0,
                    listing ? "" : " (failed)");
    }
    for (int pass = 1; pass <= passes; ++pass) {
        std::size_t requests = 0;
        const sync::SyncPassInput input{"token-bench", folder, payload, std::nullopt, false, nullptr};
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = sync::sync_pass(target, input, sent, rev, &requests);
        const auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (const auto* failed = std::get_if<sync_outcome::Failed>(&outcome)) {
            std::printf("pass %d: failed: %s\n", pass, failed->message.c_str());
            ++failures;
            continue;
        }
        const auto& done = std::get<sync_outcome::Done>(outcome);
        std::printf("pass %d: %d files, %.1f ms, %zu requests, %zu lines\n", pass, count, ms, requests,
                    done.log_lines.size());
        for (const auto& line : done.log_lines) std::printf("  %s\n", line.c_str());
        if (!done.log_lines.empty()) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
