#pragma once
// Sealing of the account token with the operating system's per-user data
// protection (DPAPI on Windows), behind a seam so tests use a fake. Any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

class TokenProtector {
  public:
    virtual ~TokenProtector() = default;
    // None when the system cannot seal or open the data (another user or PC).
    virtual std::optional<std::vector<std::uint8_t>> protect(std::string_view plain) = 0;
    virtual std::optional<std::string> unprotect(std::span<const std::uint8_t> sealed) = 0;
};

// DPAPI bound to the current user on Windows. Elsewhere there is no such
// facility: it seals nothing, so no token is ever stored in the clear.
std::unique_ptr<TokenProtector> make_platform_token_protector();

// The stored form: "dpapi:" and the base64 of the sealed bytes. Empty stays
// empty; none when sealing fails.
std::optional<std::string> seal_token(TokenProtector& protector, std::string_view token);

// A marked value is opened (empty when that fails: the token belongs to
// another user or PC and must not be sent); an unmarked value is a plain token
// from a file written before tokens were sealed.
struct OpenedToken {
    std::string token;
    bool was_plain = false;
};
OpenedToken open_token(TokenProtector& protector, std::string_view stored);

}  // namespace tav
