#pragma once
// The selected macro's header: its name and run properties changed one field
// at a time, and its own hotkey armed for capture or cleared. Engine lock
// held (UI jobs).
#include <cstddef>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace tav {

struct Engine;

// Keys "name", "gap" (stored as "repeat_gap"), "repeat", "infinite" and
// "on_error"; the refusal text when the value does not fit. An equal value
// changes nothing; consecutive changes of one property of one macro share
// one undo entry.
Result<void> apply_macro_properties(Engine& engine, std::size_t macro_index, std::string_view key,
                                    const Json& value);

// Begin: the next key combination becomes the macro's "hotkey". Clear: the
// "hotkey" property is removed (one undo entry) when there is one.
Result<void> begin_or_clear_macro_hotkey(Engine& engine, std::size_t macro_index, bool begin);

}  // namespace tav
