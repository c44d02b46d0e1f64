#pragma once
// Freeing a JSON tree as large as a file allows without the library's extra
// copy on the way. Any thread.
#include "core/json.h"

namespace tav {

// Frees the value's whole tree and leaves null, taking no memory on the way.
// The library's own destruction first moves a container's values into a list
// as long as the container, which briefly doubles the memory of a wide array.
void json_release(Json& v) noexcept;

}  // namespace tav
