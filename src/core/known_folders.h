#pragma once
// The user's Documents folder, shared by the macro folder's fallback and the move of
// the earlier product's folder, so both always name the same place. Any thread.
#include <filesystem>
#include <optional>

namespace tav {

// The folder Windows reports as Documents (it follows a redirected or moved folder);
// when it cannot say, "Documents" under USERPROFILE; none when neither is known.
std::optional<std::filesystem::path> documents_folder();

// The fallback rule alone: "Documents" under the given profile folder.
std::optional<std::filesystem::path> documents_under_profile(
    const std::optional<std::filesystem::path>& profile);

// The environment's USERPROFILE as a path; none when it is not set.
std::optional<std::filesystem::path> user_profile_folder();

}  // namespace tav
