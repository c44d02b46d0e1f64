// The platform-free build has no HTTPS client: every request fails as without a network.
#include "web/http_client.h"

#ifndef _WIN32
namespace tav::web {

namespace {

class NoNetworkClient final : public HttpClient {
  public:
    std::expected<std::unique_ptr<HttpReply>, std::string> send(const HttpRequest& /*request*/) override {
        return std::unexpected(std::string("이 시스템에서는 연결할 수 없습니다."));
    }
};

}  // namespace

std::shared_ptr<HttpClient> make_system_http_client() {
    return std::make_shared<NoNetworkClient>();
}

}  // namespace tav::web
#endif
