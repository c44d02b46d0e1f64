#pragma once
// The web service's version manifest, read strictly, and the version texts it carries.
// Pure; any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/worker_message.h"

namespace tav::update {

// Major, minor and patch: the digits of the first three "."-separated parts, other
// characters skipped, saturating; a missing part is 0.
std::array<std::uint64_t, 3> parse_version_triple(std::string_view version);

// 1 to 64 bytes of letters, digits, ".", "_" and "-".
bool version_text_ok(std::string_view version);

// The manifest: an object with the strings "version" and "url" and optionally "sha256"
// and "notes"; none for anything else (wrong types, a member twice, not JSON).
std::optional<UpdateInfo> parse_manifest(std::string_view body);

}  // namespace tav::update
