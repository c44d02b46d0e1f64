/*
 * Encodes a vault item's name into a URL path and picks the sign-in code out of a link's query,
 * working byte by byte. The decoder is also what find_link_code uses to recognise its key.
 */
#include "web/percent.h"

#include <optional>

#include "core/utf8.h"

namespace tav::web {

namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return std::nullopt;
}

}  // namespace

std::string vault_item_path(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string path = "/api/vault/";
    for (const char ch : name) {
        // Without the unsigned cast, a byte from 0x80 up could be negative and index outside kHex.
        // The three UTF-8 bytes EA B0 80 become "%EA%B0%80".
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            path += ch;
        } else {
            path += '%';
            path += kHex[c >> 4];
            path += kHex[c & 0x0F];
        }
    }
    return path;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text, so a trailing "%4" is kept literally, as is "%zz".
        if (c == '%' && i + 2 < text.size()) {
            const auto hi = hex_value(text[i + 1]);
            const auto lo = hex_value(text[i + 2]);
            if (hi && lo) {
                bytes += static_cast<char>((*hi << 4) | *lo);
                i += 2;
                continue;
            }
        }
        bytes += c == '+' ? ' ' : c;
    }
    // Sanitised only once all bytes are joined, because one character may be spread over several
    // escapes.
    return utf8_sanitize(bytes);
}

std::optional<std::pair<std::string, std::string>> find_link_code(std::string_view query) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = query.find('&', start);
        const std::string_view piece = query.substr(start, end == std::string_view::npos ? query.npos : end - start);
        if (const auto eq = piece.find('='); eq != std::string_view::npos) {
            const std::string_view key = piece.substr(0, eq);
            const std::string_view value = piece.substr(eq + 1);
            // Only the key is compared decoded, so "%74=x" matches too, while the pair goes back
            // undecoded. In "a=1&t=&t=x%2B" the empty t is passed over and the result is "t" and
            // "x%2B".
            if (!value.empty() && percent_decode(key) == "t") return std::pair{std::string(key), std::string(value)};
        }
        if (end == std::string_view::npos) return std::nullopt;
        start = end + 1;
    }
}

}  // namespace tav::web
