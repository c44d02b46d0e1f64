#pragma once
// The open step editor's record, the action its form hands back each frame, the default
// step of every kind laid under an existing step, and the ways the main view opens an
// editor. Main thread; building an editor is pure.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/channel.h"
#include "core/json.h"
#include "ui/editors/capture_result.h"
#include "ui/editors/capture_worker.h"
#include "ui/editors/table_work.h"
#include "ui/imgui_inc.h"

namespace tav::ui {

struct MainApp;

// What the form asks of the dialog in one frame.
enum class EditorActionCode : std::uint8_t {
    Apply = 0,
    Close = 1,
    StopCapture = 2,
    CapturePoint = 3,  // argument 1: the colour under the point too
    CaptureArea = 4,   // argument 1: an image, 0: a search region only
    OpenImageFile = 5,
    OpenTableFile = 6,
    BrowseProgram = 7,
    RefreshWindows = 8,
    StopTableWork = 9,
    None = 255,
};

struct EditorAction {
    EditorActionCode code = EditorActionCode::None;
    std::uint8_t argument = 0;

    [[nodiscard]] bool none() const { return code == EditorActionCode::None; }
    friend bool operator==(const EditorAction&, const EditorAction&) = default;
};

// The image panel's preview: a texture of the window and the picture's size in pixels.
struct PreviewTexture {
    ImTextureID id = nullptr;
    int width = 0;
    int height = 0;
};

// Everything the open editor keeps between frames. The step is a private copy that
// reaches the macro only when it is applied.
struct StepEditor {
    std::optional<std::size_t> edit_index;  // none while adding
    std::optional<std::size_t> anchor;      // adding: the row the new step goes after
    std::optional<PreviewTexture> preview_texture;
    std::optional<Receiver<CaptureResult>> capture_rx;
    // The worker answering on capture_rx; dropping it stops and joins it.
    std::unique_ptr<CaptureWorker> capture_worker;
    // A table being read or prepared for Apply; while it runs the form shows its
    // progress, and with Apply it holds the step and the text box.
    std::unique_ptr<TableWork> table_work;
    std::string kind;
    std::string table_text;  // data_start: TAB between cells, a line feed between lines
    std::vector<std::string> window_titles;
    std::optional<std::string> error_text;
    std::optional<std::vector<std::uint16_t>> held_keys;  // none while the window lacks focus
    std::size_t macro_index = 0;
    Json step_json = Json::object();
    bool win_relative = false;
    bool header_row = false;
    bool table_edited = false;
    bool capture_armed = false;
    bool image_changed = true;
    bool focus_first_field = true;
    bool raise_window = true;
    bool title_bar_styled = false;
    // The window opens at its kind's base size and is fitted once to the form's height,
    // measured alike in two frames in a row; after that it only grows.
    bool height_fitted = false;
    float last_form_height = -1;
};

// The thirteen kinds with an editor; "else" and the block ends have none.
[[nodiscard]] bool step_kind_has_editor(std::string_view kind);

// The default step of a kind (an empty object for a kind without defaults).
[[nodiscard]] Json default_step(std::string_view kind);

// A new wheel step's "amount": notches, as the runner and the recorder count them;
// negative turns down.
inline constexpr std::int64_t kWheelNotchesDefault = -3;

// The editor for a new step (no `existing`) or for a copy of an existing one: the kind's
// defaults laid under the step's keys, "type" set to the kind.
[[nodiscard]] StepEditor build_step_editor(std::size_t macro_index, std::optional<std::size_t> edit_index,
                                           std::optional<std::size_t> anchor, std::string_view kind,
                                           const Json* existing);

// Installs the editor in the window's slot, replacing an open one; a pending key or
// coordinate capture is cancelled first, and editors with a window field get the list of
// open windows.
void open_step_editor(MainApp& app, StepEditor editor);

}  // namespace tav::ui
