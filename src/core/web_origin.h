#pragma once
// The origin of the web service every page, download and sign-in of the program
// belongs to. Pure.
#include <string_view>

namespace tav {

// Scheme, host and a trailing "/". Test builds may put a loopback stand-in in its
// place (the CMake cache variable TAV_TEST_WEB_ORIGIN); the product never does.
#ifdef TAV_TEST_WEB_ORIGIN
inline constexpr std::string_view kWebOrigin = TAV_TEST_WEB_ORIGIN;
#else
inline constexpr std::string_view kWebOrigin = "https://tavrune.com/";
#endif

}  // namespace tav
