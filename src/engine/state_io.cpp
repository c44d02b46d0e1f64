/*
 * Translates between the engine and its state file in both directions. Saving gathers the engine's
 * fields into one record and writes it, and the two save functions differ only in whether a
 * failure is printed. Loading runs in a fixed order, with settings before the last macro file,
 * because opening that file depends on them.
 */
#include "engine/state_io.h"

#include <cstdio>
#include <system_error>
#include <utility>

#include "core/path.h"
#include "engine/engine.h"
#include "engine/inbox.h"

namespace tav {

namespace {

constexpr std::size_t kRecentLimit = 5;

// The error-code overload does not throw; a path that cannot be examined counts as no file.
bool names_regular_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

Result<void> write_state(Engine& engine) {
    // Reported as success, so save_state prints nothing for a skipped write.
    if (engine.state_file_untouchable) return {};  // the start's log line has said why
    return write_state_json(state_file_path(engine), build_state_file(engine));
}

}  // namespace

std::filesystem::path state_file_path(const Engine& engine) {
    return engine.data_dir / path_from_utf8(kStateFileName);
}

StateFile build_state_file(const Engine& engine) {
    // The settings are not a source here: a value that must return through this file has to be in
    // local_state.
    return build_state_file(StateSource{
        .current_file = engine.current_file,
        .recent = engine.recent_files,
        .email = engine.cloud.email,
        .token = engine.cloud.token,
        .cloud_sent = engine.cloud_sent,
        .cloud_rev = engine.cloud_rev,
        .window = engine.geometry,
        .extra_state = engine.local_state,
    });
}

void save_state(Engine& engine) {
    if (auto saved = write_state(engine); !saved) {
        const std::string line = saved.error().full_text() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
}

void save_state_quietly(Engine& engine) {
    (void)write_state(engine);
}

void apply_state_file(Engine& engine, StateFile state) {
    engine.geometry = parse_geometry(state.geometry);
    // A window without a size is no rectangle to restore.
    if (engine.geometry && (engine.geometry->width <= 0 || engine.geometry->height <= 0))
        engine.geometry.reset();

    // Anything but an object becomes an empty one, so later key assignments such as "install_id"
    // work.
    engine.local_state = state.extra.is_object() ? std::move(state.extra) : Json::object();
    if (const auto telemetry = json_get_bool(engine.local_state, "telemetry"))
        engine.settings["telemetry"] = *telemetry;
    // Before the last file is opened: opening keeps the folder already set.
    if (const Json* dir = json_find(engine.local_state, "macro_dir"); dir && dir->is_string()) {
        engine.settings["macro_dir"] = *dir;
    }

    engine.cloud = std::move(state.cloud);
    engine.cloud_sent = std::move(state.cloud_sent);
    engine.cloud_rev = std::move(state.cloud_rev);

    engine.recent_files.clear();
    for (auto& path : state.recent) {
        // Only kept paths count: of seven entries with the first two gone, the other five all
        // stay.
        if (engine.recent_files.size() == kRecentLimit) break;
        if (names_regular_file(path)) engine.recent_files.push_back(std::move(path));
    }

    if (state.last_file && names_regular_file(*state.last_file)) {
        // A returned message is only logged; the start continues.
        if (auto message = engine.ops.import_macro_file(engine, *state.last_file)) {
            append_log_line(engine, std::move(*message));
        }
    }
    // After the import, so it sees the file just opened; it also runs when none was.
    mark_current_file_synced(engine);
}

}  // namespace tav
