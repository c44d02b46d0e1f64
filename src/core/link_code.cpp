/*
 * A code passes whole or not at all: a single space, "%", "&" or byte outside ASCII rejects it,
 * and nothing is trimmed or repaired.
 */
#include "core/link_code.h"

#include <algorithm>

namespace tav {

namespace {

bool allowed(char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= 'a' && c <= 'z') return true;
    if (c >= '0' && c <= '9') return true;
    return std::string_view("._~-+/=").find(c) != std::string_view::npos;
}

}  // namespace

bool link_code_acceptable(std::string_view code) {
    return !code.empty() && code.size() <= kLinkCodeMaxBytes && std::ranges::all_of(code, allowed);
}

}  // namespace tav
