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
        if (!cp || *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F))
            utf8_append(out, 0xFFFD);
        else
            out.append(s.substr(start, pos - start));
    }
    return out;
}

}  // namespace tav
