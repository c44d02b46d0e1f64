#pragma once
// The origin of the web service every page, download and sign-in of the program
// belongs to. Fixed when the program is linked, never a setting: settings travel in
// macro files, imports and sync, and a received origin would send the account token
// elsewhere. The product links its https origin; test builds link a loopback one.
// Any thread.
#include <string_view>

namespace tav {

// Scheme and host, without a trailing "/": every path appended to it begins with "/".
std::string_view site_origin();

}  // namespace tav
