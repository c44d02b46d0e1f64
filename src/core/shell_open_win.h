#pragma once
// Asks the Windows shell to open a path or an address in whatever the user chose for
// it (the browser for a web page). Any thread with a message loop or none.
#include <string_view>

#include "core/error.h"

namespace tav {

// ShellExecuteW "open", no parameters, no working folder, shown normally; a shell
// result of 32 or less fails with "ShellExecute {}" and that number.
Result<void> open_with_shell(std::string_view target);

}  // namespace tav
