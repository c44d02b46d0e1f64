#pragma once
// Text fit to show or log whatever bytes it came from (names, values and
// tokens quoted out of files in error messages). Pure, any thread.
#include <string>
#include <string_view>

namespace tav {

// Every invalid UTF-8 sequence and every control character (C0, DEL, C1;
// line breaks and tabs included) replaced by U+FFFD.
std::string printable_text(std::string_view s);

// The same for text shown over several lines: "\r\n", "\r" and "\n" each become one
// "\n", a tab a space, everything else as above.
std::string printable_lines(std::string_view s);

}  // namespace tav
