/*
 * Decodes, checks, repairs, counts and trims UTF-8. The functions that read text step through it
 * with utf8_next, which moves pos on by at least one byte even on bad input, so their loops end.
 * It reads the first byte unchecked, so pos must be below the size on entry. The views returned by
 * truncation and trimming point into the caller's text and must not outlive it.
 */
#include "core/utf8.h"

namespace tav {

std::optional<char32_t> utf8_next(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    std::size_t need = 0;
    char32_t cp = 0;
    // These bounds apply to the second byte only. Some lead bytes narrow them to keep out overlong
    // forms, surrogates and values past U+10FFFF: E0 80 80 fails because 80 is below A0.
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 could only begin overlong forms of ASCII, so they end in the invalid branch
    // together with stray continuation bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return std::nullopt;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= s.size()) {
            pos = i;
            return std::nullopt;
        }
        const unsigned char b = byte(i);
        const unsigned char first_lo = k == 0 ? lo : 0x80;
        const unsigned char first_hi = k == 0 ? hi : 0xBF;
        if (b < first_lo || b > first_hi) {
            // The offending byte is left unread, since it may begin the next character: in E2 82
            // 41 the failure leaves pos at 41, which then decodes as "A".
            pos = i;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    pos = i;
    return cp;
}

bool utf8_valid(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        if (!utf8_next(s, pos)) return false;
    }
    return true;
}

std::optional<char32_t> utf8_single_char(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::size_t pos = 0;
    const auto cp = utf8_next(s, pos);
    if (!cp || pos != s.size()) return std::nullopt;
    return cp;
}

void utf8_append(std::string& out, char32_t cp) {
    // Replaced before the length is chosen, so the replacement takes the three-byte branch.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string utf8_sanitize(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        if (utf8_next(s, pos)) {
            out.append(s.substr(start, pos - start));
        } else {
            utf8_append(out, 0xFFFD);
        }
    }
    return out;
}

std::size_t utf8_char_count(std::string_view s) {
    std::size_t n = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        utf8_next(s, pos);
        ++n;
    }
    return n;
}

std::string_view utf8_truncate_chars(std::string_view s, std::size_t max_chars) {
    std::size_t pos = 0;
    // Stops early when the text runs out, so a shorter text comes back whole.
    for (std::size_t n = 0; n < max_chars && pos < s.size(); ++n) utf8_next(s, pos);
    return s.substr(0, pos);
}

bool is_unicode_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

// One pass is enough: begin stays at the first character that is not a blank, and end moves past
// each later one, so inner blanks survive. " a b " gives begin 1 and end 4. Invalid bytes count as
// text and are kept.
std::string_view trim_unicode(std::string_view s) {
    std::size_t begin = std::string_view::npos;
    std::size_t end = 0;
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const auto cp = utf8_next(s, pos);
        if (cp && is_unicode_space(*cp)) continue;
        if (begin == std::string_view::npos) begin = start;
        end = pos;
    }
    if (begin == std::string_view::npos) return s.substr(s.size());
    return s.substr(begin, end - begin);
}

}  // namespace tav
