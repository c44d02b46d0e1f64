#pragma once
// Shortest round-trip decimal digits of a double, and the two text forms the
// program writes them in (JSON files and values shown to the user). Pure.
#include <string>

namespace tav {

// v = (negative ? -1 : 1) * 0.d1d2d3... * 10^(point), with `digits` the
// fewest digits that read back as v ("0" and point 1 for zero).
struct ShortestDecimal {
    bool negative = false;
    std::string digits;
    int point = 0;  // position of the decimal point relative to the first digit
};

// Finite values only.
ShortestDecimal shortest_decimal(double v);

// JSON float form: always a decimal point or an exponent; plain notation
// while the point lies within the first 16 digits ("1.0", "0.001234",
// "1000000000000000.0"), else "1e16", "1.5e-7". Non-finite values give
// "null", as JSON has no form for them.
std::string json_float_text(double v);

// Display form of floats for the user (step descriptions, log lines): plain
// between 1e-4 and 1e16, otherwise an exponent with sign and at least two
// digits ("1e-05", "1e+16", "2.5e-07"); "nan", "inf", "-inf".
std::string display_float_text(double v);

}  // namespace tav
