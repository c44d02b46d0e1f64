#pragma once
// The state file "tavrune_state.json": what belongs to this installation (last
// and recent macro files, the web account, sync bookkeeping, the window
// rectangle, machine-local keys). Read once at engine start, written whole on
// each change, under the engine lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "state/token_protect.h"

namespace tav {

inline constexpr std::string_view kStateFileName = "tavrune_state.json";

struct Cloud {
    std::string email;
    std::string token;  // in the clear in memory only; sealed in the file
};

struct StateFile {
    std::optional<std::filesystem::path> last_file;
    std::vector<std::filesystem::path> recent;
    Cloud cloud;
    std::unordered_map<std::string, std::string> cloud_sent;
    std::unordered_map<std::string, std::int64_t> cloud_rev;
    Json geometry;                // any value; null when absent
    Json extra = Json::object();  // every other key, "telemetry" and "install_id" among them
};

struct WindowRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// What the engine holds that goes into the state file.
struct StateSource {
    const std::optional<std::filesystem::path>& current_file;
    const std::vector<std::filesystem::path>& recent;
    const std::string& email;
    const std::string& token;
    const std::unordered_map<std::string, std::string>& cloud_sent;
    const std::unordered_map<std::string, std::int64_t>& cloud_rev;
    const std::optional<WindowRect>& window;
    const Json& extra_state;
};

StateFile build_state_file(const StateSource& source);

// "120x80+1164+681": x, y, width, height.
std::string geometry_text(const WindowRect& rect);
// The text form (trimmed), or an array of four whole numbers width, height, x, y.
std::optional<WindowRect> parse_geometry(const Json& value);

// Pretty JSON in the record's key order, extras after in ascending order,
// through the atomic writer. The token is sealed; when sealing fails it is
// left out (the account e-mail stays) rather than written in the clear.
Result<void> write_state_json(const std::filesystem::path& target, const StateFile& state,
                              TokenProtector& protector);
Result<void> write_state_json(const std::filesystem::path& target, const StateFile& state);

// The JSON text of the file, byte-order mark already skipped. Any fault makes
// the whole text invalid: no field is taken from a half-read file.
Result<StateFile> read_state_file(std::string_view text, TokenProtector& protector);

// The engine start's read of the file. A file that exists but cannot be used
// is kept beside it as "tavrune_state.json.bad" before anything overwrites
// it; a plain token from an older file is written back sealed at once.
struct StateLoad {
    enum class Outcome { loaded, missing, unreadable, invalid };
    StateFile state;  // defaults unless loaded
    Outcome outcome = Outcome::missing;
    std::string detail;  // why the file was not used
    // Unreadable or invalid, and kept aside as ".bad"; when false for such a
    // file the copy failed and the file itself is the only copy.
    bool kept_aside = false;
};
StateLoad load_state_file(const std::filesystem::path& path, TokenProtector& protector);
StateLoad load_state_file(const std::filesystem::path& path);

}  // namespace tav
