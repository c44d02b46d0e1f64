// Outside Windows there is no per-user data protection: tokens are not kept.
#ifndef _WIN32

#include "state/token_protect.h"

namespace tav {

namespace {

class NoProtection final : public TokenProtector {
  public:
    std::optional<std::vector<std::uint8_t>> protect(std::string_view) override { return std::nullopt; }
    std::optional<std::string> unprotect(std::span<const std::uint8_t>) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<TokenProtector> make_platform_token_protector() {
    return std::make_unique<NoProtection>();
}

}  // namespace tav

#endif
