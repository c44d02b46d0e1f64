#pragma once
// Unicode character properties and full case mapping for display texts (key
// labels, step descriptions). Tables generated from ICU; pure, any thread.
#include <string>
#include <string_view>

namespace tav {

// The Alphabetic derived property (letters, letter numbers, other alphabetic marks).
bool is_alphabetic(char32_t cp);

// Upper-case or lower-case by the Uppercase and Lowercase derived properties
// (title-case letters such as U+01C5 are neither).
bool is_cased_letter(char32_t cp);

// Full (one-to-many) case mapping of one character, appended as UTF-8:
// U+00DF gives "SS", U+0130 lowers to "i" and a combining dot.
void append_upper_case(std::string& out, char32_t cp);
void append_lower_case(std::string& out, char32_t cp);

// The whole text mapped character by character; invalid UTF-8 becomes U+FFFD.
std::string to_upper_case(std::string_view utf8);

// The one-to-one upper case of a character, as Windows compares file names: a
// character whose upper case is longer (U+00DF) stays itself.
char32_t simple_upper_case(char32_t cp);

}  // namespace tav
