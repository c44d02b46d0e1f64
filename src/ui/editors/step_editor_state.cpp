// The step editor's record built from a kind's defaults and an existing step, and its
// installation in the window's slot.
#include "ui/editors/step_editor_state.h"

#include <array>
#include <utility>

#include "engine/engine.h"
#include "engine/live.h"
#include "steps/normalize.h"
#include "ui/editors/table_data.h"
#include "ui/main_app/main_app.h"

namespace tav::ui {

namespace {

// Prepares a StepEditor and puts it into the window's slot. build_step_editor lays default_step
// under a copy of the existing step and derives the form's flags and table text from the result,
// without touching the app. open_step_editor then takes the finished record, calls off a pending
// capture and fetches the window titles under one engine lock, and replaces whatever editor was
// open. step_kind_has_editor answers from the list below, which has to agree with the kinds the
// form can draw.
constexpr std::array<std::string_view, 13> kEditorKinds = {
    "key",        "text",       "delay",    "mouse",      "run",        "call",   "activate",
    "wait_pixel", "find_image", "if_start", "loop_start", "data_start", "divider"};

// Kinds whose form offers the list of open windows.
bool kind_lists_windows(std::string_view kind) {
    // These are the kinds with a window title to fill in, either as their target or as the origin
    // of relative coordinates.
    return kind == "mouse" || kind == "activate" || kind == "if_start" || kind == "wait_pixel";
}

// False for a missing key and for a value that is not a text, as well as for an empty text.
bool is_non_empty_text(const Json* v) {
    const auto text = v != nullptr ? json_as_str(*v) : std::nullopt;
    return text && !text->empty();
}

// The text box of a stored table: rows that are not lists are left out, and cells that
// are not texts are empty.
std::string stored_table_text(const Json& step) {
    TableRow header;
    if (const Json* h = json_find(step, "header"); h != nullptr && h->is_array()) {
        // A cell that is not a text becomes an empty one instead of being dropped, so later cells
        // keep their columns. Rows [["a", 5], "x", ["b"]] become "a" with an empty cell, then "b".
        for (const Json& cell : *h) header.emplace_back(json_as_str(cell).value_or(""));
    }
    std::vector<TableRow> rows;
    if (const Json* r = json_find(step, "rows"); r != nullptr && r->is_array()) {
        for (const Json& row : *r) {
            if (!row.is_array()) continue;
            TableRow& out = rows.emplace_back();
            for (const Json& cell : row) out.emplace_back(json_as_str(cell).value_or(""));
        }
    }
    return table_rows_to_text(header, rows);
}

}  // namespace

bool step_kind_has_editor(std::string_view kind) {
    for (std::string_view k : kEditorKinds) {
        if (k == kind) return true;
    }
    return false;
}

// Gives every key a new step of the kind starts with. Seconds are stored as floats; coordinates,
// tolerances and counts as integers.
Json default_step(std::string_view kind) {
    Json d = Json::object();
    if (kind == "key") {
        d["key"] = "";
        d["action"] = "tap";
        d["hold"] = json_float(0.0);
    } else if (kind == "text") {
        d["text"] = "";
        d["seq"] = false;
        d["paste"] = false;
    } else if (kind == "delay") {
        d["sec"] = json_float(1.0);
    } else if (kind == "mouse") {
        d["x"] = json_int(0);
        d["y"] = json_int(0);
        d["button"] = "left";
        d["action"] = "click";
        d["amount"] = json_int(kWheelNotchesDefault);
        d["here"] = false;
    } else if (kind == "run") {
        d["cmd"] = "";
        d["args"] = "";
        d["wait"] = false;
    } else if (kind == "call") {
        d["name"] = "";
    } else if (kind == "activate") {
        d["title"] = "";
        d["exact"] = false;
        d["timeout"] = json_float(5.0);
    } else if (kind == "wait_pixel") {
        d["x"] = json_int(0);
        d["y"] = json_int(0);
        d["color"] = "#ffffff";
        d["tol"] = json_int(kPixelTolDefault);
        d["timeout"] = json_float(10.0);
        d["until"] = "match";
    } else if (kind == "find_image") {
        // No "image" key is set, so check_step_edit refuses the step until a picture has been
        // chosen.
        d["name"] = "";
        d["click"] = true;
        d["timeout"] = json_float(10.0);
        d["tol"] = json_int(kImageTolDefault);
    } else if (kind == "if_start") {
        // No "tol" is set here; the form fills it in when the condition is switched to one that
        // uses it.
        d["cond"] = "pixel";
        d["negate"] = false;
    } else if (kind == "loop_start") {
        d["start"] = json_int(1);
        d["stop"] = json_int(10);
        d["step"] = json_int(1);
    } else if (kind == "data_start") {
        d["header"] = Json::array();
        d["rows"] = Json::array();
        d["path"] = "";
    } else if (kind == "divider") {
        d["text"] = "";
    }
    return d;
}

StepEditor build_step_editor(std::size_t macro_index, std::optional<std::size_t> edit_index,
                             std::optional<std::size_t> anchor, std::string_view kind, const Json* existing) {
    // An existing value that is not an object is treated like no step at all, so the defaults
    // alone make up the result.
    Json step = existing != nullptr && existing->is_object() ? *existing : Json::object();
    const Json defaults = default_step(kind);
    for (const auto& [key, value] : defaults.items()) {
        // Only absent keys are filled. A stored "sec" of 2.5 stays 2.5, and a key with an
        // unexpected type is kept as well.
        if (!step.contains(key)) step[key] = value;
    }
    // Set after the merge so that the kind passed in wins over a "type" in the copied step.
    step["type"] = std::string(kind);

    StepEditor editor;
    editor.edit_index = edit_index;
    editor.anchor = anchor;
    editor.kind = std::string(kind);
    editor.macro_index = macro_index;
    editor.win_relative = is_non_empty_text(json_find(step, "win"));
    const Json* header = json_find(step, "header");
    editor.header_row = header != nullptr && header->is_array() && !header->empty();
    if (kind == "data_start") editor.table_text = stored_table_text(step);
    // The move comes last because the flags and the table text above are read from this step.
    editor.step_json = std::move(step);
    return editor;
}

void open_step_editor(MainApp& app, StepEditor editor) {
    if (app.has_engine()) {
        auto engine = app.engine->lock();
        // A capture can belong to a key field outside the editor or to the editor about to be
        // replaced; either way it is cancelled before its owner goes.
        if (app.key_capture_target || (app.step_editor && app.step_editor->capture_armed)) {
            cancel_pending_captures(*engine);
        }
        if (kind_lists_windows(editor.kind)) editor.window_titles = engine->live->window_titles();
    }
    app.key_capture_target.reset();
    // The engine lock's scope has ended here. Dropping an old editor stops and joins its capture
    // worker, and that wait should not happen with the engine locked.
    app.step_editor = StepEditorBox(new StepEditor(std::move(editor)));
}

}  // namespace tav::ui
