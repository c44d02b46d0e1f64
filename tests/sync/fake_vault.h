/*
 * Serves a sync pass from a map of items, with no network. Each send takes the lock, records the
 * request, and offers it to hook first; only when hook gives no reply do the vault's own rules in
 * answer run. The chosen CannedReply then becomes either a send error or a Reply whose body is
 * read in pieces. Tests reach the public members without the lock, so they should do so only while
 * no request is running.
 */
#pragma once
// An in-memory web vault behind the HTTP client seam: the listing, item downloads with
// "x-rev", uploads that check the base revision (409 with "conflict" when it is stale),
// and a hook that answers chosen requests differently (404, 429, failures).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "sync/vault_items.h"
#include "tvr/macro_file.h"
#include "web/http_client.h"
#include "web/percent.h"

namespace tav::test {

// The bytes of a macro file holding one macro named `tag`: content a sync pass carries
// (it sends and writes only what reads as a macro file).
inline std::string macro_file_bytes(std::string_view tag) {
    const Json file{{"version", "14.1.2"},
                    {"settings", Json::object()},
                    {"macros", Json::array({Json{{"name", tag}, {"scripts", Json::array()}}})}};
    return tvr::encode_macro_file(file).value();
}

// A deleted entry stays in the map with its revision: listings still show it and a GET answers
// 404. An upload over it must name that revision, so one deleted at 3 needs rev=3 and comes back
// live at 4.
struct VaultEntry {
    std::string content;
    std::int64_t rev = 1;
    bool deleted = false;
};

// When send_error is set, the request fails with that text and the other fields are ignored, as if
// no HTTP reply had arrived.
struct CannedReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> send_error;
};

class FakeVault final : public web::HttpClient {
  public:
    std::map<std::string, VaultEntry> items;
    bool sync_path_missing = false;  // "/api/sync" answers 404
    // Answers a request in place of the vault when it returns a reply.
    std::function<std::optional<CannedReply>(const web::HttpRequest&)> hook;
    std::vector<std::string> log;  // "METHOD path" of every request
    std::vector<web::HttpRequest> requests;

    // A header of the first request, if it was sent.
    std::optional<std::string> header_of_first(std::string_view name) const {
        if (requests.empty()) return std::nullopt;
        for (const auto& [n, v] : requests.front().headers) {
            // Compared exactly, case included, so ask with the spelling the sender used.
            if (n == name) return v;
        }
        return std::nullopt;
    }

    // Overwrites without a revision check and makes a deleted item live again, as a change from
    // another device would look.
    void put(const std::string& name, std::string content, std::int64_t rev = 1) {
        items[name] = VaultEntry{std::move(content), rev, false};
    }

    // Matches by prefix: "PUT " counts uploads, while "GET /api/vault" counts listings and item
    // downloads together.
    std::size_t count(std::string_view prefix) const {
        std::size_t n = 0;
        for (const auto& line : log) n += line.starts_with(prefix) ? 1 : 0;
        return n;
    }

    // Hashes are worked out from the current content, so a test may edit an entry directly. It
    // must not lock: answer calls it while send holds mutex_, and locking that again would
    // deadlock.
    std::string listing() const {
        Json list = Json::array();
        for (const auto& [name, entry] : items) {
            list.push_back(Json{{"name", name},
                                {"rev", entry.rev},
                                {"hash", sync::sha256_hex(entry.content)},
                                {"size", entry.content.size()},
                                {"at", 0},
                                {"deleted", entry.deleted}});
        }
        return json_write(Json{{"items", list}});
    }

    std::expected<std::unique_ptr<web::HttpReply>, std::string> send(
        const web::HttpRequest& request) override {
        const std::lock_guard lock(mutex_);
        const std::string path = request.url.substr(request.url.find('/', request.url.find("://") + 3));
        log.push_back(request.method + " " + path);
        requests.push_back(request);
        std::optional<CannedReply> hooked;
        // Runs after the request is recorded, so hooked requests appear in log too. The lock is
        // held, so a hook may change items but must not call send on this vault.
        if (hook) hooked = hook(request);
        CannedReply reply = hooked ? std::move(*hooked) : answer(request, path);
        if (reply.send_error) return std::unexpected(*reply.send_error);
        return std::make_unique<Reply>(std::move(reply));
    }

  private:
    CannedReply answer(const web::HttpRequest& request, const std::string& path) {
        if (request.method == "GET" && path == "/api/sync") {
            if (sync_path_missing) return {404, R"({"error":"없는 경로"})"};
            return {200, listing()};
        }
        if (request.method == "GET" && path == "/api/vault") return {200, listing()};
        constexpr std::string_view prefix = "/api/vault/";
        if (!path.starts_with(prefix)) return {404, R"({"error":"없는 경로"})"};
        const std::string rest = path.substr(prefix.size());
        // The query is cut off before decoding, so an encoded question mark in a name stays part
        // of the name.
        const std::string name = web::percent_decode(rest.substr(0, rest.find('?')));
        if (request.method == "GET") {
            const auto it = items.find(name);
            if (it == items.end() || it->second.deleted) return {404, R"({"error":"없는 항목"})"};
            return {200, it->second.content, {{"x-rev", std::to_string(it->second.rev)}}};
        }
        if (request.method == "PUT") {
            const auto q = rest.find("?rev=");
            // stoll stops at the first non-digit, so "5&force=false" reads as 5 and force has no
            // effect here. A missing revision becomes -1, which does not match the 0 of an absent
            // item.
            const std::int64_t base = q == std::string::npos ? -1 : std::stoll(rest.substr(q + 5));
            const auto it = items.find(name);
            // An absent item counts as revision 0: its first upload must say rev=0 and is stored
            // as 1.
            const std::int64_t current = it == items.end() ? 0 : it->second.rev;
            if (base != current) return {409, R"({"error":"다른 곳에서 바뀌었습니다","conflict":true})"};
            items[name] = VaultEntry{request.body, current + 1, false};
            return {200, json_write(Json{{"ok", true}, {"rev", current + 1}})};
        }
        return {405, ""};
    }

    class Reply final : public web::HttpReply {
      public:
        explicit Reply(CannedReply r) : r_(std::move(r)) {}
        [[nodiscard]] int status() const override { return r_.status; }
        [[nodiscard]] std::optional<std::string> header(std::string_view name) const override {
            for (const auto& [n, v] : r_.headers) {
                if (n == name) return v;
            }
            return std::nullopt;
        }
        // Hands out at most max bytes and moves on. A body of 5 read with max 3 gives 3 bytes,
        // then 2, then an empty string, which marks the end.
        std::expected<std::string, std::string> read(std::size_t max) override {
            const std::string out = r_.body.substr(offset_, std::min(max, r_.body.size() - offset_));
            offset_ += out.size();
            return out;
        }

      private:
        CannedReply r_;
        std::size_t offset_ = 0;
    };

    std::mutex mutex_;
};

}  // namespace tav::test
