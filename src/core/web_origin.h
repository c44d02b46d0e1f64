#pragma once
// The origin of the web service every page, download and sign-in of the program
// belongs to. Pure.
#include <string_view>

namespace tav {

// Scheme, host and a trailing "/".
inline constexpr std::string_view kWebOrigin = "https://tavrune.com/";

}  // namespace tav
