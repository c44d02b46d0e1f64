#pragma once
// Whether the toolkit still needs frames to show what the last frame began: a window
// that appears is kept hidden while it measures itself, and one that fits its content
// takes a frame or two to reach its size. A loop that sleeps while nothing changes asks
// for the next frame while this holds. Pure; the window's thread, after the frame.
namespace tav::ui {

[[nodiscard]] bool toolkit_windows_settling();

}  // namespace tav::ui
