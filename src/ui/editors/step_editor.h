#pragma once
// The step editor dialog as the main window hosts it: each frame it takes the capture
// worker's answer and the engine's captured point, shows the editor in its own native
// window (a secondary window of the main window, modal to it) and carries out the
// action the form chose. Main thread, inside the main window's frame.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "steps/step.h"
#include "ui/editors/step_editor_state.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {

struct EditorDesktop;
class ViewportHost;

// The editor window's fixed identity among the main window's secondary windows.
inline constexpr char step_editor_window[] = "tavrune.step_editor";

// Image files larger than this are refused before they are read.
inline constexpr std::uintmax_t kMaxImageFileBytes = std::uintmax_t{16} << 20;

// The window's base size by kind, in design points.
[[nodiscard]] ImVec2 editor_base_size(std::string_view kind);

// The inner height, in points, the editor window grows to so that a form frame of
// `form_height` pixels fits with its margin below; none when it fits already or when
// that height would not fit on a monitor `monitor_height` points high. It never shrinks.
[[nodiscard]] std::optional<float> editor_grown_height(float form_height, float inner_height,
                                                       float monitor_height);

// Draws the step editor for one frame; true when it is finished and is to be dropped
// (its window has then been sent Close).
bool show_step_editor(StepEditor& editor, MainApp& app, void* native_window);

// The body of the editor window: focus, title bar, close button, the form in its panel,
// growth and the Esc and Enter keys. `monitor_height` is M.height and `width` the
// window's width, both in points.
[[nodiscard]] std::optional<EditorAction> draw_step_editor_viewport(StepEditor& editor,
                                                                    std::string_view title, MainApp& app,
                                                                    float monitor_height, float width,
                                                                    ViewportHost& window,
                                                                    const EditorDesktop& desktop);

// Apply: the form's checks and the step normalised without the engine lock, then the
// step inserted under it; true when the dialog closes. A large table goes to a worker
// first (false then; the frame that takes its answer inserts it and closes).
bool apply_step_edit(StepEditor& editor, MainApp& app);

// The normalised step into the engine in the editor's place, selected; moved from only
// when it is taken. True when taken, else the refusal is on the error line.
bool place_edited_step(StepEditor& editor, MainApp& app, Step& step);

// The table worker's answer once it has one: a loaded table into the form, a failure
// to the error line, a prepared Apply inserted. True when Apply is done and the dialog
// closes. Asks for frames while the worker runs.
bool poll_table_work(StepEditor& editor, MainApp& app);

// The PNG file's bytes for the image panel: refused with "PNG 이미지를 읽을 수 없습니다."
// when larger than kMaxImageFileBytes, before anything is read; the system's text when
// it cannot be read.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path);

// The "이미지 파일" action on chosen bytes: a readable PNG becomes the step's image.
void use_image_file_bytes(StepEditor& editor, std::span<const std::uint8_t> bytes);

}  // namespace tav::ui
