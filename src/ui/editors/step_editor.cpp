// The step editor's dialog: drawn by the editor window, a secondary window of the main
// window's shell, and driven from the main window's frame.
#include "ui/editors/step_editor.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>

#include "core/base64.h"
#include "core/json.h"
#include "core/path.h"
#include "engine/app_event.h"
#include "engine/live.h"
#include "engine/status.h"
#include "engine/step_edit.h"
#include "engine/undo.h"
#include "input/key_names.h"
#include "steps/normalize.h"
#include "ui/editors/editor_title_bar.h"
#include "ui/editors/field_widgets.h"
#include "ui/editors/step_editor_form.h"
#include "ui/editors/table_data.h"
#include "ui/editors/table_work.h"
#include "ui/shell/key_codes.h"
#include "ui/shell/viewport.h"
#include "ui/theme/context.h"
#include "ui/theme/layout.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

using namespace std::chrono_literals;

constexpr Color kPanelFill = Color::hex(0x0B0B0D);
// arm_point_capture puts these words in the engine's status text and capture_prompt_shown looks
// for them, which is how the editor notices that the engine dropped a capture. Both must use the
// same constant.
constexpr char kCapturePrompt[] = "좌표를 캡처하세요";

ViewportHost* main_window() {
    return ui_state().viewport;
}

void show_editor_window(bool visible) {
    if (ViewportHost* main = main_window()) {
        main->send_to_secondary(step_editor_window, viewport_command::Visible{visible});
    }
}

// Copies the outcome into the step being edited. A region is stored as left, top, right, bottom;
// an image brings its own region along, and its warning replaces the error text. A result type
// without a branch here changes nothing.
void take_capture_result(StepEditor& editor, const CaptureResult& result) {
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, capture_result::Error>) {
                editor.error_text = r.text;
            } else if constexpr (std::is_same_v<T, capture_result::Region>) {
                editor.step_json["region"] =
                    Json::array({r.rect.left, r.rect.top, r.rect.right, r.rect.bottom});
            } else if constexpr (std::is_same_v<T, capture_result::Image>) {
                editor.step_json["image"] = r.png_base64;
                editor.step_json["region"] =
                    Json::array({r.region.left, r.region.top, r.region.right, r.region.bottom});
                editor.image_changed = true;
                editor.error_text = r.warning;
            }
        },
        result);
}

// Step 1 of a frame: the worker's answer, or its channel closed without one.
void poll_capture(StepEditor& editor) {
    if (!editor.capture_rx) return;
    auto got = editor.capture_rx->try_recv();
    // An empty channel means the selection is still going on; only Closed, the worker ending
    // without a result, goes on to the cleanup below.
    if (!got && got.error() != RecvError::Closed) return;
    if (got) {
        take_capture_result(editor, *got);
    } else {
        editor.error_text = "영역 선택을 마치지 못했습니다.";
    }
    editor.capture_rx.reset();
    // It has answered and is ending: the join is short.
    editor.capture_worker.reset();
    // The window was hidden for the capture, so it is shown again, brought to the front and has
    // its title bar styled anew.
    editor.raise_window = true;
    editor.title_bar_styled = false;
    show_editor_window(true);
}

bool capture_prompt_shown(const MainApp& app) {
    const auto has = [](std::string_view text) {
        return text.find(kCapturePrompt) != std::string_view::npos;
    };
    return has(app.snapshot.status_text) || (app.status_line && has(*app.status_line));
}

// Step 3: the point the engine captured with the capture key.
void poll_point_capture(StepEditor& editor, MainApp& app) {
    if (!editor.capture_armed) return;
    std::optional<PointCaptureResult> point;
    // The result is moved out under the engine lock and the slot reset, since a moved-from
    // optional still counts as filled and would be taken again by a later capture. The lock is
    // released before the step is changed.
    if (app.has_engine()) {
        auto engine = app.engine->lock();
        point = std::move(engine->point_capture_result);
        engine->point_capture_result.reset();
    }
    if (point) {
        Json& step = editor.step_json;
        step["x"] = point->x;
        step["y"] = point->y;
        step["win"] = point->win;
        editor.win_relative = !json_get_str(step, "win").empty();
        if (!point->colour.empty() && editor.kind != "mouse") step["color"] = point->colour;
        editor.capture_armed = false;
    } else if (app.has_engine() && capture_prompt_shown(app)) {
        // Asks for another frame in 60 ms to look again, as a key caught by the engine need not
        // bring any input to this window.
        if (ViewportHost* main = main_window()) main->request_repaint_after(60ms);
    } else {
        // The engine dropped the capture.
        editor.capture_armed = false;
    }
}

void cancel_captures(StepEditor& editor, MainApp& app) {
    if (editor.capture_armed && app.has_engine()) {
        auto engine = app.engine->lock();
        cancel_pending_captures(*engine);
    }
    editor.capture_armed = false;
}

// Pending captures are cancelled before the new target is set, so that an earlier one does not
// stay armed beside it. The prompt is set under the same lock, because poll_point_capture takes a
// missing prompt for a dropped capture and disarms.
void arm_point_capture(StepEditor& editor, MainApp& app, bool with_color) {
    if (!app.has_engine()) return;
    {
        auto engine = app.engine->lock();
        cancel_pending_captures(*engine);
        engine->capture_target = capture_target::PointCapture{editor.win_relative, with_color};
        const std::string label = format_key_combo_label(json_get_str(engine->settings, "capture_key"));
        set_status_text(*engine, label + " 키로 " + kCapturePrompt);
    }
    editor.capture_armed = true;
}

// The editor is hidden before the worker starts, so that it does not cover the area to select. A
// worker left from before is dropped first, and the channel needs one slot for the one result
// poll_capture takes. show_step_editor draws nothing while capture_rx is set, so a failed start
// must clear it before the window comes back.
void start_area_capture(StepEditor& editor, MainApp& app, bool image) {
    if (!app.has_engine()) return;
    auto [tx, rx] = make_bounded_channel<CaptureResult>(1);
    show_editor_window(false);
    editor.capture_worker.reset();
    editor.capture_rx = std::move(rx);
    CaptureStart start{std::move(tx), [] { request_ui_repaint(); }, system_capture_desktop(), image};
    auto worker = CaptureWorker::start(std::move(start));
    if (!worker) {
        // No thread: the editor comes back with the reason.
        editor.capture_rx.reset();
        editor.error_text = std::string(capture_start_failed_text) + worker.error().full_text();
        editor.raise_window = true;
        show_editor_window(true);
        return;
    }
    editor.capture_worker = std::move(*worker);
}

std::optional<std::filesystem::path> choose_file(MainApp& app, void* owner, std::string filter,
                                                 std::vector<std::string> extensions) {
    if (!app.platform) return std::nullopt;
    FileDialogRequest request;
    request.filter_name = std::move(filter);
    request.extensions = std::move(extensions);
    request.owner = owner;
    return app.platform->run_file_dialog(request);
}

void open_image_file(StepEditor& editor, MainApp& app, void* owner) {
    const auto chosen = choose_file(app, owner, "PNG 이미지", {"png"});
    if (!chosen) return;
    auto bytes = read_image_file(*chosen);
    if (!bytes) {
        editor.error_text = bytes.error().message;
        return;
    }
    use_image_file_bytes(editor, *bytes);
}

void browse_program(StepEditor& editor, MainApp& app, void* owner) {
    const auto chosen = choose_file(app, owner, "", {});
    if (!chosen) return;
    editor.step_json["cmd"] = path_to_utf8(*chosen);
}

void refresh_windows(StepEditor& editor, MainApp& app) {
    if (!app.has_engine()) return;
    auto engine = app.engine->lock();
    editor.window_titles = engine->live->window_titles();
}

// ImGui keeps the id of the last edited text field after it loses focus, so that id counts only
// while it is also the active one. Both are 0 before anything was active, hence the first test.
bool text_field_focused() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    return g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID;
}

}  // namespace

void drop_step_editor(StepEditor* editor) {
    delete editor;
}

// Sizes in design points; show_step_editor scales them by the design unit and caps them at the
// monitor size less 48. A kind that is not in the table gets 410 by 163.
ImVec2 editor_base_size(std::string_view kind) {
    struct Size {
        std::string_view kind;
        float width;
        float height;
    };
    static constexpr Size sizes[] = {
        {"key", 365, 181},        {"text", 500, 215},     {"run", 500, 215},
        {"delay", 227, 98},       {"mouse", 520, 267},    {"wait_pixel", 520, 238},
        {"find_image", 600, 265}, {"if_start", 501, 224}, {"data_start", 542, 317},
    };
    for (const Size& s : sizes) {
        if (s.kind == kind) return ImVec2(s.width, s.height);
    }
    return ImVec2(410, 163);
}

namespace {

// The form carries its own margins above and below; the panel around it has none up
// and down, so the window needs the form's height and a hair for rounding.
float editor_fitting_height(float form_height) {
    // The form's height is in pixels and the window's in points: 300 pixels at 1.5 pixels per
    // point with a design unit of 1 need ceil(200 + 2) = 202.
    const float s = ui_state().style.design_unit();
    return std::ceil(form_height / pixels_per_point() + 2 * s);
}

}  // namespace

// Answers only when the window must grow. For a target of 202, an inner height of 200 gives 202,
// but 201.6 gives nothing: the half-point slack keeps rounding from resizing the window again and
// again. A target above the monitor height less 48 also gives nothing, so the window keeps its
// size.
std::optional<float> editor_grown_height(float form_height, float inner_height, float monitor_height) {
    const float target = editor_fitting_height(form_height);
    if (target > inner_height + 0.5f && target <= monitor_height - 48) return target;
    return std::nullopt;
}

// The shrinking counterpart, with the same half-point slack. It needs no monitor height, as a
// smaller window cannot outgrow the screen.
std::optional<float> editor_fitted_height(float form_height, float inner_height) {
    const float target = editor_fitting_height(form_height);
    if (target < inner_height - 0.5f) return target;
    return std::nullopt;
}

Result<std::vector<std::uint8_t>> read_image_file(const std::filesystem::path& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ec.message(), path_to_utf8(path));
    if (size > kMaxImageFileBytes) return fail(image_file_too_large_text, "larger than 16 MiB");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::error_code(errno, std::generic_category()).message(), path_to_utf8(path));
    // The file may have grown since it was measured: never more than the cap.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    // The buffer is one byte longer than the measured size, so an unchanged file ends the read
    // early and sets eofbit and failbit. That is the normal case, which is why only bad() is an
    // error and gcount() gives the real length. A file that stood exactly at the cap and then grew
    // fills the extra byte and fails the size check below.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return fail(std::error_code(errno, std::generic_category()).message(), path_to_utf8(path));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxImageFileBytes) return fail(image_file_too_large_text, "larger than 16 MiB");
    return bytes;
}

// Decoding serves only as a check: the step stores the file's own bytes as base64, not the decoded
// picture. On failure the earlier image stays in the step; on success an old error text goes away.
void use_image_file_bytes(StepEditor& editor, std::span<const std::uint8_t> bytes) {
    if (auto picture = check_png_image(bytes); !picture) {
        editor.error_text = "PNG 이미지를 읽을 수 없습니다.";
        return;
    }
    editor.step_json["image"] = base64_encode(bytes);
    editor.image_changed = true;
    editor.error_text.reset();
}

// The editor moves into a local first, so the app no longer holds it while its captures are
// cancelled, and it is destroyed on return. With no editor open nothing happens and `reason` is
// not shown.
void close_step_editor(MainApp& app, std::string reason) {
    if (!app.step_editor) return;
    const StepEditorBox editor = std::move(app.step_editor);
    cancel_captures(*editor, app);
    if (ViewportHost* main = main_window())
        main->send_to_secondary(step_editor_window, viewport_command::Close{});
    app.status_message = std::move(reason);
}

// Both ways to apply, direct and through the table worker, end here, and callers must have checked
// has_engine(). One engine lock covers the cancel, the insert and the selection, so the new index
// still fits when it is selected. The cancel is written out because cancel_captures would lock the
// engine again. On refusal the message goes to the editor and false keeps it open.
bool place_edited_step(StepEditor& editor, MainApp& app, Step& step) {
    auto engine = app.engine->lock();
    if (editor.capture_armed) {
        cancel_pending_captures(*engine);
        editor.capture_armed = false;
    }
    const StepTarget target = editor.edit_index ? StepTarget(step_target::Edit{*editor.edit_index})
                                                : StepTarget(step_target::Add{editor.anchor});
    auto index = place_step(*engine, editor.macro_index, target, std::move(step));
    if (!index) {
        editor.error_text = index.error().message;
        return false;
    }
    set_selection(*engine, editor.macro_index, {*index});
    app.scroll_to_step_row = *index;
    app.refresh_pending = true;
    return true;
}

// True tells the caller to close the editor. Edits that table_apply_on_worker picks out are only
// started here: the call returns false, and poll_table_work places the step in a later frame.
// While table work runs, a further apply is ignored.
bool apply_step_edit(StepEditor& editor, MainApp& app) {
    if (editor.table_work) return false;
    if (app.has_engine() && table_apply_on_worker(editor)) {
        start_table_apply(editor);
        return false;
    }
    if (auto refusal = check_step_edit(editor)) {
        editor.error_text = std::move(refusal);
        return false;
    }
    if (!app.has_engine()) return true;
    // Checked and copied before the lock: the engine lock is taken only to insert.
    auto normalized = normalize_step(editor.step_json);
    if (!normalized) {
        editor.error_text = normalized.error().message;
        return false;
    }
    return place_edited_step(editor, app, *normalized);
}

// True only after a prepared edit was placed in the macro; loading a table never closes the
// editor.
bool poll_table_work(StepEditor& editor, MainApp& app) {
    if (!editor.table_work) return false;
    if (!editor.table_work->finished()) {
        // The progress line moves on while the worker reads.
        if (ViewportHost* main = main_window()) main->request_repaint_after(50ms);
        return false;
    }
    // Read before take() and reset(), as the work object is gone afterwards.
    const bool cancelled = editor.table_work->cancelled();
    std::optional<TableWorkResult> result = editor.table_work->take();
    editor.table_work.reset();
    if (!result) return false;
    // A cancelled load is dropped whole, and an error with an empty message passes silently.
    if (auto* loaded = std::get_if<Result<LoadedTable>>(&*result)) {
        if (cancelled) return false;
        if (*loaded) {
            take_loaded_table(editor, std::move(**loaded));
        } else if (!loaded->error().message.empty()) {
            editor.error_text = loaded->error().message;
        }
        return false;
    }
    PreparedEdit& prepared = std::get<PreparedEdit>(*result);
    // The table text returns to the editor on every path. When the apply was cancelled or refused
    // the step comes back too, in its normalized form if the worker got that far, so the editor
    // stays open with its contents. A refusal is shown only if the user did not cancel.
    editor.table_text = std::move(prepared.table_text);
    if (cancelled || !prepared.normalized || !app.has_engine()) {
        editor.step_json = prepared.normalized ? std::move(*prepared.normalized) : std::move(prepared.step);
        if (!cancelled && prepared.refusal) editor.error_text = std::move(prepared.refusal);
        return false;
    }
    Step step = std::move(*prepared.normalized);
    if (place_edited_step(editor, app, step)) return true;
    editor.step_json = std::move(step);
    return false;
}

std::optional<EditorAction> draw_step_editor_viewport(StepEditor& editor, std::string_view title,
                                                      MainApp& app, float monitor_height, float width,
                                                      ViewportHost& window, const EditorDesktop& desktop) {
    if (editor.raise_window) {
        window.send(viewport_command::Focus{});
        editor.raise_window = false;
    }
    // Repeated on later frames as long as style_editor_title_bar returns false.
    if (!editor.title_bar_styled) editor.title_bar_styled = style_editor_title_bar(title);
    if (window.close_requested()) return EditorAction{EditorActionCode::Close, 0};

    PanelLayout panels;
    panels.begin_central("##step_editor", theme_frame(ui_state().style, kPanelFill, 8, 0));
    const FormFrame form = draw_step_editor_form_frame(editor, app, desktop);
    PanelLayout::end_panel();

    // The window may grow on any frame. Shrinking waits until the form has had the same height two
    // frames running, since the first layout may not be final, and is tried once: height_fitted is
    // then set, as it is after a growth, and from there on the window can only grow.
    if (const auto inner = window.inner_size()) {
        std::optional<float> target = editor_grown_height(form.height, inner->y, monitor_height);
        if (target) {
            editor.height_fitted = true;
        } else if (!editor.height_fitted && form.height == editor.last_form_height) {
            // The base size leaves room under the buttons at some font sizes: once the
            // form has settled, the window takes its height.
            target = editor_fitted_height(form.height, inner->y);
            editor.height_fitted = true;
        }
        editor.last_form_height = form.height;
        // The second frame the fit needs comes without waiting for input.
        if (!editor.height_fitted) window.request_repaint();
        if (target) {
            // The minimum moves along with the size: the base height that show_step_editor sets as
            // minimum would otherwise stand in the way of a smaller window.
            window.send(viewport_command::MinInnerSize{ImVec2(width, *target)});
            window.send(viewport_command::InnerSize{ImVec2(width, *target)});
        }
    }

    // An action from the form wins over the keyboard. While table work runs, Escape stops it and
    // Enter does nothing. Otherwise Escape ends an armed point capture, and closes the editor only
    // when none is armed. The kind "key" gets neither shortcut here, and Enter does not apply for
    // "text" and "data_start" or while a text field is being edited.
    EditorAction action = form.action;
    if (action.none() && editor.table_work) {
        if (ImGui::IsKeyPressed(keys::escape, false)) action = {EditorActionCode::StopTableWork, 0};
    } else if (action.none() && editor.kind != "key") {
        if (ImGui::IsKeyPressed(keys::escape, true)) {
            action = {editor.capture_armed ? EditorActionCode::StopCapture : EditorActionCode::Close, 0};
        } else if (editor.kind != "text" && editor.kind != "data_start" &&
                   ImGui::IsKeyPressed(keys::enter, true) && !text_field_focused()) {
            action = {EditorActionCode::Apply, 0};
        }
    }
    if (action.none()) return std::nullopt;
    return action;
}

// Runs one frame and returns true when the editor is done. Finished work is collected first: the
// area capture, then the point capture, then table work, which may already place the step and end
// the editor. Only then is the window drawn, and the action it reports is carried out after
// show_secondary has returned.
bool show_step_editor(StepEditor& editor, MainApp& app, void* native_window) {
    poll_capture(editor);
    // While the worker runs the window stays hidden and draws nothing.
    if (editor.capture_rx) return false;
    poll_point_capture(editor, app);
    if (poll_table_work(editor, app)) {
        if (ViewportHost* main = main_window())
            main->send_to_secondary(step_editor_window, viewport_command::Close{});
        return true;
    }

    ViewportHost* main = main_window();
    const float s = ui_state().style.design_unit();
    // Without a main window or a monitor size, 1164 by 681 is assumed. At a design unit of 1.5 the
    // 542 by 317 of "data_start" becomes 813 by 475.5, within the limits of 1116 and 633.
    const ImVec2 monitor =
        (main != nullptr ? main->monitor_size() : std::nullopt).value_or(ImVec2(1164, 681));
    const ImVec2 base = editor_base_size(editor.kind);
    const float width = std::min(base.x * s, monitor.x - 48);
    const float height = std::min(base.y * s, monitor.y - 48);
    const std::string title = editor.edit_index ? "동작 편집" : "동작 추가";

    SecondaryWindowOptions options;
    options.id = step_editor_window;
    options.title = title;
    options.inner_size = ImVec2(width, height);
    options.min_inner_size = ImVec2(width, height);
    options.resizable = true;
    std::optional<EditorAction> action;
    void* editor_window = native_window;
    const EditorDesktop desktop = system_editor_desktop();
    if (main != nullptr) {
        // Read before show_secondary, to tell a window that could not be opened at all from one
        // that was open already and was not shown this time; only the first ends the editor.
        const bool was_open = main->secondary_open(step_editor_window);
        const bool shown = main->show_secondary(options, [&](ViewportHost& window) {
            if (void* handle = window.native_handle()) editor_window = handle;
            action = draw_step_editor_viewport(editor, title, app, monitor.y, width, window, desktop);
        });
        if (!shown && !was_open) {
            // No window to show it in: the editor goes, and says so, rather than wait
            // unseen.
            cancel_captures(editor, app);
            app.status_message = editor_window_failed_text;
            return true;
        }
    }
    if (!action) return false;

    // File dialogs belong to the editor window, which keeps the main window disabled.
    bool close = false;
    // A non-zero argument means with colour for CapturePoint, and an image capture for
    // CaptureArea.
    switch (action->code) {
        case EditorActionCode::Apply:
            close = apply_step_edit(editor, app);
            break;
        case EditorActionCode::Close:
            cancel_captures(editor, app);
            close = true;
            break;
        case EditorActionCode::StopCapture:
            cancel_captures(editor, app);
            break;
        case EditorActionCode::CapturePoint:
            arm_point_capture(editor, app, action->argument != 0);
            break;
        case EditorActionCode::CaptureArea:
            start_area_capture(editor, app, action->argument != 0);
            break;
        case EditorActionCode::OpenImageFile:
            open_image_file(editor, app, editor_window);
            break;
        case EditorActionCode::OpenTableFile:
            load_table_file(editor, app, editor_window);
            break;
        case EditorActionCode::BrowseProgram:
            browse_program(editor, app, editor_window);
            break;
        case EditorActionCode::RefreshWindows:
            refresh_windows(editor, app);
            break;
        case EditorActionCode::StopTableWork:
            if (editor.table_work) editor.table_work->cancel();
            break;
        case EditorActionCode::None:
            break;
    }
    if (close && main != nullptr) main->send_to_secondary(step_editor_window, viewport_command::Close{});
    return close;
}

}  // namespace tav::ui
