/*
 * Turns JSON text into snippets and settings, and snippets back into text. Both parsers drop a
 * leading byte-order mark and accept all or nothing: one entry of the wrong shape rejects the
 * whole input. They differ in how they report it, since the snippets file yields just an empty
 * optional while a settings export yields a complete message for the user.
 */
#include <string>
#include <utility>

#include "core/json.h"
#include "core/path.h"
#include "core/text.h"
#include "core/utf8.h"
#include "engine/files.h"
#include "engine/files_internal.h"
#include "engine/start.h"

// The engine's readers of files from elsewhere (snippets, settings exports)
// and the texts that name files in messages: pure functions over text, kept
// apart from the engine so that they are fuzzed on their own.

namespace tav {

namespace {

constexpr std::string_view kSnippetsReadFailed =
    "조각을 읽지 못했습니다. 원본 프로그램에서 설정을 다시 내보낸 뒤 가져오세요.\n\n{}";

// The snippets of an import file; every snippet a list of step objects, so
// that the snippets file written from them reads back at the next start.
std::expected<SnippetMap, std::string> read_import_snippets(const Json& root) {
    SnippetMap snippets;
    const Json* value = json_find(root, "snippets");
    // An export without snippets, or with null there, is valid and gives an empty map.
    if (value == nullptr || value->is_null()) return snippets;
    if (!value->is_object()) return std::unexpected(json_invalid_type_text(*value, "a map"));
    for (const auto& [name, steps] : value->get_ref<const Json::object_t&>()) {
        if (!steps.is_array()) return std::unexpected(json_invalid_type_text(steps, "a sequence"));
        std::vector<Step> list;
        for (const Json& step : steps) {
            // Checked for each step, so a list such as [{}, 5] fails at its second element and no
            // part of the import is returned.
            if (!step.is_object()) return std::unexpected(json_invalid_type_text(step, "struct Step"));
            list.push_back(step);
        }
        snippets.emplace(name, std::move(list));
    }
    return snippets;
}

}  // namespace

std::string display_file_name(const std::filesystem::path& path) {
    const std::filesystem::path name = path.filename();
    // A path ending in a separator has no file name, so the whole path is shown instead.
    return utf8_sanitize(path_to_utf8(name.empty() ? path : name));
}

std::string file_read_error_text(const std::filesystem::path& path, std::string_view error_text) {
    return fmt("{} 파일을 읽지 못했습니다. {}", display_file_name(path), error_text);
}

// Writes one object that maps each name to an array of its steps, the shape parse_snippets_file
// accepts. An empty map becomes an empty object, which reads back as an empty map and not as a
// failure.
std::string snippets_file_text(const SnippetMap& snippets) {
    Json object = Json::object();
    for (const auto& [name, steps] : snippets) {
        Json list = Json::array();
        for (const Step& step : steps) list.push_back(step);
        object[name] = std::move(list);
    }
    return json_write_pretty(object);
}

// No value means the text is not JSON or has the wrong shape; an empty map means a valid file with
// no snippets. Callers need to keep the two apart.
std::optional<std::map<std::string, std::vector<Step>>> parse_snippets_file(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = json_parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    std::map<std::string, std::vector<Step>> snippets;
    for (auto& [name, steps] : parsed->get_ref<Json::object_t&>()) {
        if (!steps.is_array()) return std::nullopt;
        std::vector<Step> list;
        for (auto& step : steps) {
            if (!step.is_object()) return std::nullopt;
            // Moving is fine here because the parsed tree is local and is discarded on return.
            list.push_back(std::move(step));
        }
        snippets.emplace(name, std::move(list));
    }
    return snippets;
}

std::expected<SettingsImport, std::string> parse_settings_import(std::string_view text,
                                                                const std::filesystem::path& path) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto parsed = json_parse(text);
    if (!parsed)
        return std::unexpected(fmt(kSettingsReadFailed, file_read_error_text(path, parsed.error().detail)));

    Json& root = *parsed;
    Json* settings = json_find(root, "settings");
    // An empty settings object is refused too, which keeps the promise SettingsImport makes about
    // its settings field.
    if (!root.is_object() || root.empty() || settings == nullptr || !settings->is_object() ||
        settings->empty()) {
        return std::unexpected(std::string("‘설정 내보내기’로 저장한 .json 파일을 선택하세요."));
    }
    // Read before the settings are moved out below, while the parsed tree is still whole;
    // `settings` points into that tree.
    auto snippets = read_import_snippets(root);
    if (!snippets) return std::unexpected(fmt(kSnippetsReadFailed, snippets.error()));
    return SettingsImport{std::move(*settings), std::move(*snippets)};
}

}  // namespace tav
