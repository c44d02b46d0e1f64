#include "core/printable.h"

#include "core/utf8.h"

namespace tav {

std::string printable_text(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (pos < s.size()) {
        const std::size_t start = pos;
        const auto cp = utf8_next(s, pos);
        // Tested on the decoded code point, not on bytes: the Korean letter U+D55C is ED 95 9C,
        // whose last two bytes would look like C1 controls.
        if (!cp || *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F))
            utf8_append(out, 0xFFFD);
        else
            out.append(s.substr(start, pos - start));
    }
    return out;
}

std::string printable_lines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t line_start = 0;
    while (line_start <= s.size()) {
        const std::size_t end = s.find_first_of("\r\n", line_start);
        std::string line(
            s.substr(line_start, end == std::string_view::npos ? std::string_view::npos : end - line_start));
        // Tabs have to go before printable_text sees them, or each would become U+FFFD.
        for (char& c : line) {
            if (c == '\t') c = ' ';
        }
        out += printable_text(line);
        if (end == std::string_view::npos) break;
        out += '\n';
        // In "a\r\nb" end is 1 and the next line starts at 3, so the pair gives one break. A lone
        // "\r" steps by 1.
        line_start = end + (s.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return out;
}

}  // namespace tav
