/*
 * Builds the table through which the engine core reaches its other modules. The live input entries
 * are installed first; the schedule and macro file entries then forward to the functions of the
 * same name.
 */
#include "engine/operations.h"

#include "engine/engine.h"
#include "engine/live.h"
#include "engine/files.h"
#include "engine/schedules.h"
#include "engine/status.h"

namespace tav {

EngineOperations default_engine_operations() {
    EngineOperations ops;
    install_live_operations(ops);

    ops.run_due_schedule = [](Engine& engine) { run_due_schedule(engine); };
    ops.save_macros = [](Engine& engine) { return save_macros(engine); };
    ops.import_macro_file = [](Engine& engine, const std::filesystem::path& path) {
        return import_macro_file(engine, path);
    };

    // No web services: nothing is checked, downloaded, signed in or synced,
    // and so no worker ever reports back.
    ops.start_update_check = [](Engine&, bool) {};
    ops.start_update_download = [](Engine&, UpdateInfo) {};
    ops.start_web_login = [](Engine&, const std::string&) -> std::optional<std::string> { return std::nullopt; };
    ops.start_sync = [](Engine&) -> std::optional<std::string> { return std::nullopt; };
    ops.relaunch_new_version = []() -> std::optional<std::string> { return std::nullopt; };
    ops.telemetry_maybe_upload = [] {};
    return ops;
}

}  // namespace tav
