#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include "core/known_folders.h"
#include "core/path.h"
#include "core/win_util_win.h"

namespace tav {

std::optional<std::filesystem::path> documents_folder() {
    PWSTR found = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DEFAULT, nullptr, &found);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && found != nullptr && found[0] != L'\0') out = path_from_utf8(from_wide(found));
    CoTaskMemFree(found);  // also after a failure, as the call asks
    if (out) return out;
    return documents_under_profile(user_profile_folder());
}

}  // namespace tav
