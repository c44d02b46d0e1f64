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
inline constexpr char image_file_too_large_text[] = "이미지 파일이 너무 큽니다 (한도 16MB).";

inline constexpr char editor_window_failed_text[] = "동작 편집 창을 열지 못했습니다. 다시 시도하세요.";
inline constexpr char editor_closed_for_sign_in_text[] =
    "로그인이 필요해 편집 중이던 동작을 저장하지 않고 닫았습니다. 로그인한 뒤 다시 여세요.";

// The window's base size by kind, in design points.
[[nodiscard]] ImVec2 editor_base_size(std::string_view kind);

// The inner height, in points, the editor window grows to so that a form frame of
// `form_height` pixels fits with its margin below; none when it fits already or when
// that height would not fit on a monitor `monitor_height` points high.
[[nodiscard]] std::optional<float> editor_grown_height(float form_height, float inner_height,
                                                       float monitor_height);

// The inner height, in points, a window taller than a form frame of `form_height` pixels
// with its margin below shrinks to; none when it is not taller.
[[nodiscard]] std::optional<float> editor_fitted_height(float form_height, float inner_height);

// Draws the step editor for one frame; true when it is finished and is to be dropped
// (its window has then been sent Close). An editor whose window cannot be opened is
// finished too, with editor_window_failed_text as the window's notice.
bool show_step_editor(StepEditor& editor, MainApp& app, void* native_window);

// Closes the open editor, if any, without applying it (a capture it armed is called
// off) and shows `reason` as the window's notice.
void close_step_editor(MainApp& app, std::string reason);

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

// The PNG file's bytes for the image panel: refused with image_file_too_large_text when
// larger than kMaxImageFileBytes, before anything is read; the system's text when it
// cannot be read.
[[nodiscard]] Result<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path);

// The "이미지 파일" action on chosen bytes: a readable PNG becomes the step's image.
void use_image_file_bytes(StepEditor& editor, std::span<const std::uint8_t> bytes);

}  // namespace tav::ui
