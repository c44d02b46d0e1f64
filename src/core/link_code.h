#pragma once
// What a one-time sign-in code may look like before the program acts on it. Any web
// page can open a tavrune: link and any local program can write the link flag file,
// so both roads pass their code through here. Pure, any thread.
#include <chrono>
#include <cstddef>
#include <string_view>

namespace tav {

// The most of the link flag file that is read; a longer file carries no code.
inline constexpr std::size_t kLinkFlagMaxBytes = 4096;
// The longest code, in bytes after decoding.
inline constexpr std::size_t kLinkCodeMaxBytes = 512;
// A link flag file older than this is deleted unread.
inline constexpr std::chrono::minutes kLinkFlagMaxAge{10};

// Not empty, at most kLinkCodeMaxBytes, and only A-Z a-z 0-9 . _ ~ - + / = (both
// base64 alphabets and the unreserved characters of a URL).
bool link_code_acceptable(std::string_view code);

}  // namespace tav
