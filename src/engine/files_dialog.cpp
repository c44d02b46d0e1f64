/*
 * Carries out what the user chose in a file dialog: handle_file_dialog_result picks the operation
 * by the variant's type, and a returned text is the message for a failure or refusal. Importing
 * settings takes two stages. The file is read and checked without the engine, then a question is
 * asked whose continuation, apply_settings_import, makes the changes once the user agrees. Table
 * results are built as CSV text from the last run's table and its row results before anything is
 * written.
 */
#include <algorithm>
#include <chrono>
#include <utility>

#include "core/overloaded.h"
#include "core/path.h"
#include "core/text.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/files_internal.h"
#include "engine/live.h"
#include "engine/setting_changes.h"
#include "engine/status.h"
#include "engine/undo.h"
#include "settings/settings.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"
#include "tvr/macro_file.h"

namespace tav {

namespace {

std::optional<std::string> export_macro(Engine& engine, std::size_t index,
                                        const std::filesystem::path& path) {
    // The index comes from the dialog result, so it is checked against the list as it is now.
    if (index >= engine.macros.size()) return std::string("매크로를 선택하세요");
    // The exported file holds this one macro with empty settings, so the user's own settings do
    // not travel with it.
    tvr::MacroFile file{
        .version = std::string(kProgramVersion),
        .macros = {engine.macros[index]},
        .settings = Json::object(),
        .extra = Json::object(),
    };
    if (auto written = tvr::write_macro_file(path, file, false); !written) {
        return fmt("매크로를 내보내지 못했습니다. 쓰기 가능한 폴더를 선택하고 다시 내보내세요.\n\n{}",
                   written.error().message);
    }
    show_toast(engine, fmt("내보냈습니다: {}", display_file_name(path)), 1500);
    return std::nullopt;
}

// Adds the file's macros to the open collection and leaves the current ones in place. An
// unreadable or empty file is turned away before the undo entry, so it changes nothing.
std::optional<std::string> import_macros(Engine& engine, const std::filesystem::path& path) {
    auto read = tvr::read_macro_file(path);
    if (!read) {
        return fmt(
            "매크로 파일을 열지 못했습니다. 파일이 이동했다면 새 위치에서 다시 선택하세요. 파일이 손상됐다면 "
            "정상 "
            "사본을 여세요.\n\n{}",
            read.error().message);
    }
    std::vector<Macro> incoming = std::move(read->macros);
    if (incoming.empty()) return std::string("매크로가 들어 있는 .tvr 또는 .json 파일을 선택하세요.");

    push_undo(engine, "매크로 가져오기");
    const std::size_t count = incoming.size();
    for (Macro& macro : incoming) {
        // Each macro joins the list before the next is named, so names are unique within the file
        // too: of two unnamed macros, the second already meets the first one's "가져온 매크로".
        macro.name =
            unique_macro_name(engine.macros, macro.name.empty() ? std::string("가져온 매크로") : macro.name);
        const Json* hotkey = json_find(macro.properties, "hotkey");
        if (hotkey && hotkey->is_string() && !hotkey->get_ref<const std::string&>().empty() &&
            find_hotkey_conflict(engine, hotkey->get_ref<const std::string&>(), std::nullopt, false, 0)) {
            // A hotkey that is already taken is dropped and the macro still comes in. The hotkey
            // pointer aimed into this entry and must not be used after the erase.
            macro.properties.erase("hotkey");
        }
        engine.macros.push_back(std::move(macro));
    }
    set_selection(engine, engine.macros.size() - 1, {});
    mark_dirty(engine);
    show_toast(engine, fmt("{}개를 가져왔습니다", count), 1800);
    return std::nullopt;
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// a"b becomes "a""b", while plain text goes out unchanged.
void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void append_csv_record(std::string& out, const std::vector<std::string>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) out += ',';
        append_csv_field(out, fields[i]);
    }
    out += "\r\n";
}

std::optional<std::string> save_table_results(Engine& engine, const std::filesystem::path& path) {
    const std::vector<RowResult> results = engine.run_context->row_results();
    // Without row results there is nothing to save, and a file already at the path is left alone.
    if (results.empty()) return std::string("표 반복이 있는 매크로를 실행한 뒤 결과를 저장하세요.");
    const std::string bytes = table_results_csv(engine.last_table_run, results);
    if (auto written = tvr::write_file_atomic(path, bytes); !written) {
        return fmt(
            "표 결과를 저장하지 못했습니다. 파일이 엑셀에 열려 있으면 닫거나, 다른 폴더에 저장하세요.\n\n{}",
            written.error().message);
    }
    show_toast(engine, fmt("결과를 저장했습니다: {}", display_file_name(path)), 1600);
    return std::nullopt;
}

std::optional<std::string> export_settings(Engine& engine, const std::filesystem::path& path) {
    if (auto written = tvr::write_file_atomic(path, settings_export_text(engine)); !written) {
        const std::string inner =
            fmt("{} 파일을 저장하지 못했습니다. {}", display_file_name(path), written.error().message);
        return fmt("설정을 내보내지 못했습니다. 쓰기 가능한 폴더를 선택하고 다시 내보내세요.\n\n{}", inner);
    }
    return std::nullopt;
}

}  // namespace

std::expected<SettingsFileImport, std::string> read_settings_import(const std::filesystem::path& path) {
    // Checked before reading: a huge file chosen by mistake is refused
    // without filling memory.
    std::error_code size_error;
    const std::uintmax_t size = std::filesystem::file_size(path, size_error);
    // If the size cannot be read, the check is passed over and the read below reports the failure.
    // The shift by 20 turns the byte limit into MB for the message.
    if (!size_error && size > tvr::kMaxMacroFileBytes) {
        return std::unexpected(
            fmt(kSettingsReadFailed, file_read_error_text(path, fmt("파일이 너무 큽니다 (최대 {} MB).",
                                                                     tvr::kMaxMacroFileBytes >> 20))));
    }
    auto bytes = tvr::read_whole_file(path);
    if (!bytes) return std::unexpected(fmt(kSettingsReadFailed, file_read_error_text(path, bytes.error().text)));
    auto read = parse_settings_import(*bytes, path);
    if (!read) return std::unexpected(std::move(read.error()));
    return SettingsFileImport{std::move(read->settings), std::move(read->snippets)};
}

std::optional<std::string> ask_settings_import(Engine& engine, std::expected<SettingsFileImport, std::string> read) {
    // A failed read ends here with its text, before any question is asked.
    if (!read) return std::move(read.error());
    const Json* settings = &read->settings;
    const std::vector<std::string> lines = changed_setting_keys(*settings, engine.settings);
    std::string message = "설정을 가져옵니다. 계속할까요?";
    if (!lines.empty()) {
        std::string joined;
        for (const auto& line : lines) {
            if (!joined.empty()) joined += '\n';
            joined += line;
        }
        message = fmt("설정을 가져옵니다.\n\n바뀌는 단축키\n{}\n\n계속할까요?", joined);
    }
    // The order of the buttons matters: apply_settings_import takes index 0, "확인", as consent. The
    // question_id of 0 is a placeholder that ask_question overwrites.
    app_event::Ask ask{
        .title = "설정 가져오기",
        .text = std::move(message),
        .buttons = {"확인", "취소"},
        .initial_input = std::nullopt,
        .question_id = 0,
        .danger = false,
    };
    // The continuation owns the settings and snippets, since read is gone by the time the answer
    // comes. It is mutable so that it can move them out, which is sound because it runs once.
    ask_question(engine, std::move(ask),
                 [settings = std::move(read->settings), snippets = std::move(read->snippets)](
                     Engine& e, const QuestionAnswer& answer) mutable {
                     apply_settings_import(std::move(settings), std::move(snippets), e, answer);
                 });
    return std::nullopt;
}

namespace {

std::optional<std::string> import_settings(Engine& engine, const std::filesystem::path& path) {
    return ask_settings_import(engine, read_settings_import(path));
}

}  // namespace

std::string table_results_csv(const std::optional<TableRunRecord>& table,
                              const std::vector<RowResult>& results) {
    std::vector<std::string> columns;
    if (table) {
        columns = table->header;
        std::size_t widest = 0;
        // Rows may be wider than the header. With two header cells and a widest row of four, the
        // added columns are "열3" and "열4".
        for (const auto& row : table->rows) widest = std::max(widest, row.size());
        while (columns.size() < widest) columns.push_back(fmt("열{}", columns.size() + 1));
    }
    // With no table, or one without any columns, a single column takes the row numbers.
    if (columns.empty()) columns.push_back("행");
    // Taken before the two result columns are added, so it counts the table's own columns only.
    const std::size_t width = columns.size();

    std::string out = "\xEF\xBB\xBF";
    columns.push_back("결과");
    columns.push_back("오류");
    append_csv_record(out, columns);
    for (const RowResult& result : results) {
        std::vector<std::string> fields;
        // result.row counts from 1, so row 1 is rows[0]. A number outside the table, or a run
        // without a table, puts the row number in the first column instead.
        if (table && result.row >= 1 && result.row <= table->rows.size()) {
            fields = table->rows[result.row - 1];
        } else {
            fields.push_back(fmt("{}", result.row));
        }
        // Pads short rows with empty cells so that "결과" and "오류" line up under their headings. No
        // table row is cut, as width is at least that of the widest one.
        fields.resize(width);
        fields.emplace_back(result.ok ? "성공" : "실패");
        fields.push_back(result.error);
        append_csv_record(out, fields);
    }
    return out;
}

std::string settings_export_text(const Engine& engine) {
    Json snippets = Json::object();
    for (const auto& [name, steps] : engine.snippets) {
        Json list = Json::array();
        for (const Step& step : steps) list.push_back(step);
        snippets[name] = std::move(list);
    }
    Json root = Json::object();
    root["kind"] = "settings";
    root["settings"] = portable_settings(engine.settings);
    root["snippets"] = std::move(snippets);
    root["version"] = std::string(kProgramVersion);
    return json_write_pretty(root);
}

void apply_settings_import(Json settings, SnippetMap snippets, Engine& engine, const QuestionAnswer& answer) {
    const auto* button = std::get_if<question_answer::Button>(&answer);
    // Only the first button applies the import; "취소", a dismissed question or a text answer leaves
    // everything as it was.
    if (!button || button->index != 0) return;
    if (!snippets.empty()) {
        // save_snippets replaces the whole map, so the imported snippets are merged into a copy:
        // an equal name takes the imported steps, other names stay.
        SnippetMap merged = engine.snippets;
        for (auto& [name, steps] : snippets) merged.insert_or_assign(name, std::move(steps));
        // Snippets go first because saving them can fail; returning here leaves the settings
        // untouched as well.
        if (auto error = save_snippets(engine, std::move(merged))) {
            show_toast(engine, std::move(*error), 2500);
            return;
        }
    }
    // This PC keeps its own macro folder and usage-count choice.
    replace_settings(engine.settings, settings);
    stop_auto_fire(engine);
    update_status_line(engine);
    engine.ops.refresh_indicators(engine);
    mark_dirty(engine);
    // With a web account token present, the next sync is set two seconds from now, so the imported
    // settings need not wait for the regular time.
    if (!engine.cloud.token.empty()) engine.next_sync_at = engine.now() + std::chrono::seconds(2);
    show_toast(engine, "설정을 가져왔습니다", 1800);
}

// There is no catch-all case, so a new type in the variant does not compile until it is handled
// here.
std::optional<std::string> handle_file_dialog_result(Engine& engine, FileDialogResult result) {
    return std::visit(
        Overloaded{
            [&](file_dialog::Open& r) { return import_macro_file(engine, r.path); },
            [&](file_dialog::SaveAs& r) { return save_macros_as(engine, r.path); },
            [&](file_dialog::ExportMacro& r) { return export_macro(engine, r.macro_index, r.path); },
            [&](file_dialog::ImportMacros& r) { return import_macros(engine, r.path); },
            [&](file_dialog::ImportSettings& r) { return import_settings(engine, r.path); },
            [&](file_dialog::ExportSettings& r) { return export_settings(engine, r.path); },
            [&](file_dialog::SaveTableResults& r) { return save_table_results(engine, r.path); },
        },
        result);
}

}  // namespace tav
