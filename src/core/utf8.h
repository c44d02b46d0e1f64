#pragma once
// UTF-8 text helpers: code-point counts, truncation by characters, Unicode
// white-space trimming and repair of invalid sequences. Pure, any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tav {

// Decodes the code point at `pos`; on success returns it and advances `pos`
// past it. On an invalid or truncated sequence returns none and advances `pos`
// past the maximal invalid subpart (at least one byte), as U+FFFD
// replacement does.
std::optional<char32_t> utf8_next(std::string_view s, std::size_t& pos);

bool utf8_valid(std::string_view s);

// Every invalid sequence replaced by U+FFFD.
std::string utf8_sanitize(std::string_view s);

// Appends the UTF-8 form of `cp` (U+FFFD for surrogates and values past U+10FFFF).
void utf8_append(std::string& out, char32_t cp);

// The text as one code point, when it is exactly one well-formed character.
std::optional<char32_t> utf8_single_char(std::string_view s);

// Number of characters (code points; each invalid subpart counts as one).
std::size_t utf8_char_count(std::string_view s);

// The first `max_chars` characters; never cuts a character in two.
std::string_view utf8_truncate_chars(std::string_view s, std::size_t max_chars);

// The Unicode White_Space property (ASCII blanks, U+0085, U+00A0, U+1680,
// U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_space(char32_t cp);

// `s` without leading and trailing Unicode white space.
std::string_view trim_unicode(std::string_view s);

}  // namespace tav
