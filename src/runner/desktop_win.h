#pragma once
// The Desktop of a real run on Windows: SendInput, the clipboard paste, GDI
// capture and GetPixel, the window lookup and activation, process start and
// the shell, high-resolution sleeps. One per run, used on the run thread;
// while it lives the system timer runs at 1 ms where no high-resolution
// waitable timer exists.
#include <memory>

#include "runner/desktop.h"

namespace tav {

[[nodiscard]] std::unique_ptr<Desktop> make_system_desktop();

}  // namespace tav
