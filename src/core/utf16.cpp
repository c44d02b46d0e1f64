/*
 * Converts between UTF-8, UTF-16 and UTF-32 one code point at a time, leaving the UTF-8 side to
 * the utf8 helpers and doing the surrogate arithmetic here. Bad input does not stop a conversion:
 * it is replaced and the loop goes on.
 */
#include "core/utf16.h"

#include "core/utf8.h"

namespace tav {

namespace {

void append_utf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
        // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten,
        // 0x200, give 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        out.push_back(u'\uFFFD');
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

}  // namespace

std::u32string utf8_to_utf32(std::string_view utf8) {
    std::u32string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = utf8_next(utf8, pos);
        out.push_back(cp ? *cp : U'\uFFFD');
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = utf8_next(utf8, pos);
        append_utf16(out, cp ? *cp : U'\uFFFD');
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    // Three bytes a unit is the upper bound: a surrogate pair needs four bytes for its two units.
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            const char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{utf16[i + 1]} - 0xDC00);
            utf8_append(out, cp);
            // The low half is used up with the pair; read again, it would count as unpaired.
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            utf8_append(out, U'\uFFFD');
        } else {
            utf8_append(out, u);
        }
    }
    return out;
}

}  // namespace tav
