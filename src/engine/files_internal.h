#pragma once
// Small path helpers shared by the engine's file operations. Any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "engine/files.h"

namespace tav {

// Equal component by component, letters compared as Windows compares names
// (case ignored); a trailing separator adds no component.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

// One name equal to another as Windows sees it: upper and lower case alike.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

// The entry itself is a regular file (not a folder, link or device).
bool names_regular_file(const std::filesystem::path& path);

// The import's message when an export file cannot be read; {} takes the reason.
inline constexpr std::string_view kSettingsReadFailed =
    "설정을 읽지 못했습니다. 원본 프로그램에서 ‘설정 내보내기’를 다시 실행하고 생성된 파일을 "
    "선택하세요.\n\n{}";

// What a settings export file holds for the import.
struct SettingsImport {
    Json settings;  // a non-empty object
    SnippetMap snippets;
};

// The settings and snippets of an export file's text (a byte-order mark
// allowed); otherwise the whole message to show, naming the file by `path`.
std::expected<SettingsImport, std::string> parse_settings_import(std::string_view text,
                                                                const std::filesystem::path& path);

}  // namespace tav
