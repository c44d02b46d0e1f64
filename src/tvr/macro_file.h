#pragma once
// The macro file: the whole collection (macros, portable settings, the writing
// program's version, unknown top-level keys) as gzip-compressed compact JSON
// (".tvr") or pretty JSON (any other extension). Synchronous; any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "steps/macro.h"

namespace tav::tvr {

inline constexpr std::string_view kWrittenVersion = "14.1.2";

// Inflated size above which a compressed macro file is refused: no real
// collection comes near it, and a tiny hostile file cannot exhaust memory.
inline constexpr std::uint64_t kMaxMacroFileBytes = 256ull << 20;

struct MacroFile {
    std::string version;
    std::vector<Macro> macros;
    Json settings = Json::object();
    Json extra = Json::object();  // every other top-level key, kept as read
};

// Every failure's Error::message is the complete Korean text to show.
Result<MacroFile> read_macro_file(const std::filesystem::path& path);
// The same reading of bytes already in hand (either form, told apart by the content).
Result<MacroFile> decode_macro_file(std::string bytes);

// With backups the target's generations are rotated first and "settings" is
// always written; without, empty settings are left out.
Result<void> write_macro_file(const std::filesystem::path& path, const MacroFile& file, bool with_backups);

// The ".tvr" bytes of a value: fixed gzip header, level-9 deflate of the
// compact JSON, CRC-32 and length.
Result<std::string> encode_macro_file(const Json& value);

// The first gzip member inflated, refusing more than `limit` bytes of output;
// the error's message is the decoder's own text. `over_limit`, when given, tells
// a refusal for size from a damaged stream.
Result<std::string> gunzip(std::string_view data, std::uint64_t limit, bool* over_limit = nullptr);

// "14.1.2" → [14, 1, 2]; a piece that is not a plain number counts as 0.
std::vector<std::uint64_t> split_version(std::string_view version);

// Whether the path names the compressed form (extension "tvr", any case).
bool is_tvr_path(const std::filesystem::path& path);

}  // namespace tav::tvr
