#pragma once
// The built-in example macros that the settings page 도구 adds to the list,
// and the sample table rows of the preview data. Engine lock held for
// add_examples (a UI job); the rest is pure.
#include <cstddef>
#include <vector>

#include "core/json.h"
#include "steps/macro.h"

namespace tav {

struct Engine;

// The two examples, in order, as they are added.
std::vector<Macro> example_macros();

// Appends the examples whose names no macro has, as one undo entry
// "예제 추가", and says how many it added (or that both exist).
void add_examples(Engine& engine);
void add_examples_command(Engine& engine);

// Appends sample row n (1-based): "거래처{n}", "123-45-" with 7n in five
// digits, and one sample person's name.
void sample_table_rows(Json& rows, std::size_t n);

}  // namespace tav
