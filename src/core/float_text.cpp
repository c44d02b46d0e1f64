/*
 * Splits a double into its shortest digits and the place of its decimal point, then lays these out
 * as JSON or display text. Both writers deal with non-finite values first, because the splitting
 * step expects a number, and they share the plain and mantissa layouts. They differ in where plain
 * notation ends and in how the exponent is written.
 */
#include "core/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace tav {

ShortestDecimal shortest_decimal(double v) {
    ShortestDecimal d;
    char buf[64];
    // Scientific form without a precision is the shortest text that reads back.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (!s.empty() && s.front() == '-') {
        d.negative = true;
        s.remove_prefix(1);
    }
    const auto e = s.find('e');
    const std::string_view mantissa = s.substr(0, e);
    int exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view ex = s.substr(e + 1);
        // from_chars takes no leading "+"; left in place, "1e+16" would keep exponent 0.
        if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
        std::from_chars(ex.data(), ex.data() + ex.size(), exponent);
    }
    for (const char c : mantissa) {
        if (c != '.') d.digits.push_back(c);
    }
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    // The text has one digit before its point, while `point` counts from ahead of the first digit:
    // 1.5e-07 gives digits "15" and point -6.
    d.point = exponent + 1;
    return d;
}

namespace {

std::string exponent_text(int e, bool plus_sign, int min_digits) {
    std::string out;
    if (e < 0) {
        out.push_back('-');
        e = -e;
    } else if (plus_sign) {
        out.push_back('+');
    }
    // Zeros are added to the digits alone, so -5 with two digits becomes "-05".
    std::string digits = std::to_string(e);
    while (static_cast<int>(digits.size()) < min_digits) digits.insert(digits.begin(), '0');
    return out + digits;
}

// Digits placed in plain notation with at least one digit after the point.
std::string plain_text(const ShortestDecimal& d) {
    std::string out = d.negative ? "-" : "";
    const int len = static_cast<int>(d.digits.size());
    // 0.00123 has digits "123" and point -2: "0.", two zeros, then the digits.
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += d.digits;
    } else if (d.point >= len) {
        // 1500 has digits "15" and point 4, so two zeros fill up to the point: "1500.0".
        out += d.digits;
        out.append(static_cast<std::size_t>(d.point - len), '0');
        out += ".0";
    } else {
        out += d.digits.substr(0, static_cast<std::size_t>(d.point));
        out += '.';
        out += d.digits.substr(static_cast<std::size_t>(d.point));
    }
    return out;
}

std::string mantissa_text(const ShortestDecimal& d) {
    std::string out = d.negative ? "-" : "";
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out += d.digits.substr(1);
    }
    return out;
}

}  // namespace

std::string json_float_text(double v) {
    if (!std::isfinite(v)) return "null";
    const ShortestDecimal d = shortest_decimal(v);
    const int len = static_cast<int>(d.digits.size());
    const int k = d.point - len;  // v = digits * 10^k
    // -0.0 compares equal to 0.0, so only the sign kept in d tells them apart.
    if (v == 0.0) return d.negative ? "-0.0" : "0.0";
    // Together these allow points from -4 to 16: 0.00001 (point -4) stays plain, 1e-6 (point -5)
    // and 1e16 (point 17) get an exponent.
    if ((k >= 0 && d.point <= 16) || (d.point > 0 && d.point <= 16) || (d.point > -5 && d.point <= 0)) {
        return plain_text(d);
    }
    return mantissa_text(d) + "e" + exponent_text(d.point - 1, false, 1);
}

std::string display_float_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    const ShortestDecimal d = shortest_decimal(v);
    const int exponent = d.point - 1;
    // The lower bound is one decade higher than in the JSON form: 0.00001 has exponent -5 and
    // becomes "1e-05" here.
    if (v == 0.0 || (exponent >= -4 && exponent < 16)) return plain_text(d);
    return mantissa_text(d) + "e" + exponent_text(exponent, true, 2);
}

}  // namespace tav
