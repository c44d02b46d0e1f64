/*
 * Turns a failed system call into an error with user text and log detail.
 */
#include "tvr/file_ops.h"

#include "core/path.h"
#include "core/text.h"

namespace tav::tvr {

Error SysError::to_error(std::string_view what, const std::filesystem::path& path) const {
    return Error{text, fmt("{} \"{}\": code {}", what, path_to_utf8(path), code)};
}

}  // namespace tav::tvr
