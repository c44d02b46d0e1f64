#pragma once
// The program's one JSON layer over nlohmann::json: number forms, strict
// equality, the parser (never throws) and the compact and pretty writers.
// Pure functions over values; any thread.
//
// Objects are std::map<std::string, ...>: keys iterate, and are written, in
// ascending byte order of their UTF-8 text whatever the order of insertion.
// Numbers keep one of three forms: unsigned (0 and up), negative (signed
// integers below 0) and float. The parser produces exactly these; build
// integers with json_int / json_uint so values made in code match them.
// Never use operator== on values (it says 5 == 5.0): use json_equal.
// Never use const operator[] or .at() on values of unknown shape: use the
// checked readers below, which never throw.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tav {

using Json = nlohmann::json;

enum class JsonNumberForm { Unsigned, Negative, Float };

// The form of a number; none for other values. A signed integer holding 0 or
// more (made in code, e.g. Json(5)) counts as Unsigned, as the parser makes it.
std::optional<JsonNumberForm> json_number_form(const Json& v);

// Integers in the parser's form: 0 and up unsigned, below 0 signed.
Json json_int(std::int64_t v);
Json json_uint(std::uint64_t v);
Json json_float(double v);

// Rewrites, through the whole value, signed integers of 0 or more into the
// unsigned form (for values built from brace lists, where 5 is signed).
void json_canonicalize(Json& v);

// Same type, same number form and value, same strings, same arrays
// element-wise and objects key-wise. 5 and 5.0 differ; 5 signed and 5
// unsigned are the same number form (see json_number_form).
bool json_equal(const Json& a, const Json& b);

// A 64-bit digest of the value: values that json_equal calls the same have the same
// digest, and different ones almost surely differ. For telling which of many values
// changed without keeping copies of them.
std::uint64_t json_fingerprint(const Json& v);

// Parses one JSON value; only white space may follow it. Arrays and objects
// nested 128 or more levels deep are refused ("recursion limit exceeded").
// On failure Error::detail holds the parser's own text (what was expected,
// line and column); Error::message is a generic Korean sentence, so callers
// word their own message around the detail.
Result<Json> json_parse(std::string_view text);

// As json_parse, and an object that names one key twice is refused, where
// json_parse keeps the last of them: for replies whose meaning would depend
// on which copy a reader takes.
Result<Json> json_parse_unique_keys(std::string_view text);

enum class JsonStyle {
    Compact,  // no blanks or line breaks
    Pretty,   // two-space indentation, "key": value, no final line break
};

// Writes the value. Strings escape the quote, the backslash and control
// characters and keep all other characters as UTF-8 (invalid sequences become
// U+FFFD); floats always carry a point or an exponent (json_float_text).
// Never fails.
std::string json_write(const Json& v, JsonStyle style = JsonStyle::Compact);
inline std::string json_write_pretty(const Json& v) {
    return json_write(v, JsonStyle::Pretty);
}

// --- Checked readers: wrong types give the fallback, never an exception ----

// The value under `key`, or nullptr when `obj` is not an object or lacks it.
const Json* json_find(const Json& obj, std::string_view key);
Json* json_find(Json& obj, std::string_view key);

// A copy of the text under `key`; empty when absent or not a text.
std::string json_get_str(const Json& obj, std::string_view key);

// The whole number under `key`; 0 when absent or not a number (texts are not
// parsed). Unsigned values above the signed maximum saturate; floats are
// truncated toward zero, saturating at the signed 64-bit limits.
std::int64_t json_get_i64(const Json& obj, std::string_view key);

// Whole-number reading of one value by the same rule (NaN gives 0); none
// when the value is not a number.
std::optional<std::int64_t> json_number_as_i64(const Json& v);

// Any number form as a double; none for other values.
std::optional<double> json_number_as_f64(const Json& v);

// The text of a string value; none for other values.
std::optional<std::string_view> json_as_str(const Json& v);

// The boolean under `key`; none when absent or not a boolean.
std::optional<bool> json_get_bool(const Json& obj, std::string_view key);

// The JSON library's wording for a value of the wrong type, e.g.
// "invalid type: integer `1`, expected struct Macro".
std::string json_invalid_type_text(const Json& found, std::string_view expected);

}  // namespace tav
