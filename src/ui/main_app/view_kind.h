/*
 * Models the open side view as one variant, so assigning a view's struct opens it, assigning None
 * closes it, and the previous view's state is dropped in the same step. Macros and steps are held
 * as indices, not pointers, so a stored index fits only as long as the engine's list keeps its
 * order. TextPrompt nests a second variant that says what the typed text is for. Defaulted
 * equality runs through all the structs, which lets two whole ViewKind values be compared.
 */
#pragma once
// Which side view is open over the main window, and the state it works on (taken from
// the engine when the view opened). Plain values; main thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tav::ui {

// One result of the pre-run check.
struct PreflightFinding {
    std::optional<std::size_t> step;  // absent for findings about the whole macro
    std::string message;
    bool warning = false;  // else an error
    friend bool operator==(const PreflightFinding&, const PreflightFinding&) = default;
};

// One restore point of the backups view.
struct BackupEntry {
    std::filesystem::path path;
    std::string label;
    friend bool operator==(const BackupEntry&, const BackupEntry&) = default;
};

namespace text_prompt {
// Holds just the target; the text being edited sits in TextPrompt::text.
struct RenameMacro {
    std::size_t macro = 0;
    friend bool operator==(const RenameMacro&, const RenameMacro&) = default;
};
struct StepMemo {
    std::size_t macro = 0;
    std::vector<std::size_t> rows;
    friend bool operator==(const StepMemo&, const StepMemo&) = default;
};
// Has the same members as StepMemo, so the alternative held in the variant is all that tells the
// two purposes apart.
struct SaveSnippet {
    std::size_t macro = 0;
    std::vector<std::size_t> rows;
    friend bool operator==(const SaveSnippet&, const SaveSnippet&) = default;
};
}  // namespace text_prompt
using TextPromptPurpose = std::variant<text_prompt::RenameMacro, text_prompt::StepMemo, text_prompt::SaveSnippet>;

namespace view_kind {
// Must stay the first alternative of ViewKind: a default-constructed variant holds its first type,
// which makes "no view" the starting state.
struct None {
    friend bool operator==(const None&, const None&) = default;
};
struct Help {
    std::string text;
    friend bool operator==(const Help&, const Help&) = default;
};
struct About {
    friend bool operator==(const About&, const About&) = default;
};
struct Log {
    friend bool operator==(const Log&, const Log&) = default;
};
struct Recent {
    std::vector<std::filesystem::path> files;
    friend bool operator==(const Recent&, const Recent&) = default;
};
struct Backups {
    // Is 0 even while entries is empty, so check entries before using it as a position.
    std::size_t selected = 0;
    std::vector<BackupEntry> entries;
    friend bool operator==(const Backups&, const Backups&) = default;
};
struct Preflight {
    std::size_t macro = 0;
    std::vector<PreflightFinding> findings;
    friend bool operator==(const Preflight&, const Preflight&) = default;
};
struct Schedule {
    std::size_t macro = 0;
    std::int64_t every_min = 30;
    std::string mode;
    std::string time;
    friend bool operator==(const Schedule&, const Schedule&) = default;
};
struct Find {
    std::size_t macro = 0;
    std::string query;
    friend bool operator==(const Find&, const Find&) = default;
};
struct Snippets {
    std::vector<std::size_t> rows;
    std::vector<std::string> names;
    // Optional, unlike the plain index in most of the other views, so this view can be held
    // without a macro.
    std::optional<std::size_t> macro;
    friend bool operator==(const Snippets&, const Snippets&) = default;
};
// Repeats the rows and macro of Snippets because the variant holds one view at a time: switching
// to this one discards the Snippets value.
struct DeleteSnippet {
    std::string name;
    std::vector<std::size_t> rows;
    std::optional<std::size_t> macro;
    friend bool operator==(const DeleteSnippet&, const DeleteSnippet&) = default;
};
struct TextPrompt {
    std::string text;
    // Defaults to RenameMacro for macro 0, so whoever opens a prompt has to set it explicitly.
    TextPromptPurpose purpose;
    friend bool operator==(const TextPrompt&, const TextPrompt&) = default;
};
struct BulkRetry {
    std::size_t macro = 0;
    std::int64_t count = 0;
    std::int64_t wait_ms = 300;
    std::vector<std::size_t> rows;
    friend bool operator==(const BulkRetry&, const BulkRetry&) = default;
};
struct BulkDelay {
    std::size_t macro = 0;
    std::int64_t ms = 0;
    std::vector<std::size_t> rows;
    friend bool operator==(const BulkDelay&, const BulkDelay&) = default;
};
}  // namespace view_kind

using ViewKind = std::variant<view_kind::None, view_kind::Help, view_kind::About, view_kind::Log,
                              view_kind::Recent, view_kind::Backups, view_kind::Preflight, view_kind::Schedule,
                              view_kind::Find, view_kind::Snippets, view_kind::DeleteSnippet,
                              view_kind::TextPrompt, view_kind::BulkRetry, view_kind::BulkDelay>;

// Tests against None alone, so a newly added view counts as open without a change here.
[[nodiscard]] inline bool has_side_view(const ViewKind& view) {
    return !std::holds_alternative<view_kind::None>(view);
}

}  // namespace tav::ui
