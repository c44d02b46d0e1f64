/*
 * Converts the account token between its plain form and the marked text kept in the state file,
 * leaving the encryption itself to the given protector.
 */
#include "state/token_protect.h"

#include "core/base64.h"

namespace tav {

namespace {
constexpr std::string_view kMark = "dpapi:";
}  // namespace

std::optional<std::string> seal_token(TokenProtector& protector, std::string_view token) {
    if (token.empty()) return std::string();
    const auto sealed = protector.protect(token);
    if (!sealed) return std::nullopt;
    return std::string(kMark) + base64_encode(*sealed);
}

OpenedToken open_token(TokenProtector& protector, std::string_view stored) {
    // The mark alone decides the form. An empty value is not reported as plain, so it triggers no
    // rewrite.
    if (!stored.starts_with(kMark)) return {std::string(stored), !stored.empty()};
    const auto sealed = base64_decode(stored.substr(kMark.size()));
    if (!sealed) return {};
    auto plain = protector.unprotect(*sealed);
    return {plain.value_or(std::string()), false};
}

}  // namespace tav
