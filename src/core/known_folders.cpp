/*
 * Builds the Documents path from the USERPROFILE variable; an unset variable passes through the
 * steps as none.
 */
#include "core/known_folders.h"

#include "core/env.h"
#include "core/path.h"

namespace tav {

std::optional<std::filesystem::path> documents_under_profile(
    const std::optional<std::filesystem::path>& profile) {
    if (!profile) return std::nullopt;
    // Only joins the path, without looking at the disk, so the folder may not exist.
    return *profile / "Documents";
}

std::optional<std::filesystem::path> user_profile_folder() {
    auto value = env_utf8("USERPROFILE");
    if (!value) return std::nullopt;
    return path_from_utf8(*value);
}

#ifndef _WIN32
// Outside Windows there is no known-folder service to ask.
std::optional<std::filesystem::path> documents_folder() {
    return documents_under_profile(user_profile_folder());
}
#endif

}  // namespace tav
