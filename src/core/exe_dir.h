#pragma once
// The folder of the running executable, where the program keeps its data.
// Any thread.
#include <filesystem>

namespace tav {

// The folder of the running executable; "." when it cannot be had.
std::filesystem::path exe_dir();

}  // namespace tav
