#pragma once
// A scripted HTTP client for the web services' tests: each request is logged and
// answered by the next scripted reply (or by a handler), bodies handed out in chunks.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "web/http_client.h"

namespace tav::test {

struct ScriptedReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> send_error;  // the client fails before a status arrives
    std::optional<std::string> read_error;  // reading the body fails after this many bytes:
    std::size_t read_error_after = 0;
    std::size_t chunk = 4096;
};

class FakeHttpClient final : public web::HttpClient {
  public:
    std::vector<web::HttpRequest> requests;
    std::deque<ScriptedReply> replies;

    std::expected<std::unique_ptr<web::HttpReply>, std::string> send(const web::HttpRequest& request) override {
        const std::lock_guard lock(mutex_);
        requests.push_back(request);
        if (replies.empty()) return std::unexpected(std::string("no scripted reply"));
        ScriptedReply reply = std::move(replies.front());
        replies.pop_front();
        if (reply.send_error) return std::unexpected(*reply.send_error);
        return std::make_unique<Reply>(std::move(reply));
    }

    // The value of a header of request `i`, if it was sent.
    std::optional<std::string> header(std::size_t i, std::string_view name) const {
        for (const auto& [n, v] : requests.at(i).headers) {
            if (n == name) return v;
        }
        return std::nullopt;
    }

  private:
    class Reply final : public web::HttpReply {
      public:
        explicit Reply(ScriptedReply r) : r_(std::move(r)) {}
        [[nodiscard]] int status() const override { return r_.status; }
        [[nodiscard]] std::optional<std::string> header(std::string_view name) const override {
            for (const auto& [n, v] : r_.headers) {
                if (n.size() == name.size() &&
                    std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
                        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    })) {
                    return v;
                }
            }
            return std::nullopt;
        }
        std::expected<std::string, std::string> read(std::size_t max) override {
            if (r_.read_error && offset_ >= r_.read_error_after) return std::unexpected(*r_.read_error);
            std::size_t n = std::min({max, r_.chunk, r_.body.size() - offset_});
            if (r_.read_error) n = std::min(n, r_.read_error_after - offset_);
            std::string out = r_.body.substr(offset_, n);
            offset_ += n;
            return out;
        }

      private:
        ScriptedReply r_;
        std::size_t offset_ = 0;
    };
    std::mutex mutex_;
};

}  // namespace tav::test
