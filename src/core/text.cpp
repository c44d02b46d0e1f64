/*
 * Spells NaN and infinities by hand and leaves other doubles to std::to_chars, which ignores the
 * locale, so the decimal point is always ".".
 */
#include "core/text.h"

#include <charconv>
#include <cmath>

namespace tav::detail {

void append_arg(std::string& out, double v) {
    if (std::isnan(v)) { out.append("NaN"); return; }
    if (std::isinf(v)) { out.append(v < 0 ? "-inf" : "inf"); return; }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

}  // namespace tav::detail
