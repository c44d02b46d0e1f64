#pragma once
// UTF-8 and UTF-16 both ways, for the text that crosses the Windows API.
// Lossy in both directions: invalid UTF-8 and unpaired surrogates become
// U+FFFD. Pure, any thread.
#include <string>
#include <string_view>

namespace tav {

[[nodiscard]] std::u16string utf8_to_utf16(std::string_view utf8);
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view utf16);

// The code points of a UTF-8 text (invalid sequences as U+FFFD).
[[nodiscard]] std::u32string utf8_to_utf32(std::string_view utf8);

}  // namespace tav
