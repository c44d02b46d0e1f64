#include "web/http_client.h"

namespace tav::web {

std::expected<std::string, std::string> read_body(HttpReply& reply, std::size_t limit,
                                                  std::chrono::steady_clock::time_point deadline) {
    std::string body;
    for (;;) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected(std::string("시간이 초과되었습니다."));
        }
        auto chunk = reply.read(64 * 1024);
        if (!chunk) return std::unexpected(std::move(chunk.error()));
        if (chunk->empty()) return body;
        if (chunk->size() > limit - body.size()) {
            return std::unexpected(std::string("응답이 너무 큽니다."));
        }
        body += *chunk;
    }
}

}  // namespace tav::web
