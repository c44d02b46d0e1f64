/*
 * Fills the table of callables for the engine by tying its slots to functions of other modules.
 * Two installers take the table by reference, and the remaining slots are set here as lambdas.
 */
#include "startup/engine_operations.h"

#include "engine/engine.h"
#include "engine/files.h"
#include "engine/live.h"
#include "engine/schedules.h"
#include "engine/status.h"
#include "startup/web_operations.h"
#include "telemetry/usage_upload.h"

namespace tav {

EngineOperations default_engine_operations() {
    EngineOperations ops;
    install_live_operations(ops);

    ops.run_due_schedule = [](Engine& engine) { run_due_schedule(engine); };
    ops.save_macros = [](Engine& engine) { return save_macros(engine); };
    ops.import_macro_file = [](Engine& engine, const std::filesystem::path& path) {
        return import_macro_file(engine, path);
    };

    web::install_web_operations(ops, web::system_web_target());
    // Set after the web installer, so this one stands even if the installer fills the slot.
    ops.relaunch_new_version = []() -> std::optional<std::string> { return std::nullopt; };
    ops.telemetry_maybe_upload = [] {
        telemetry_maybe_upload(system_usage_upload_target(), system_thread_starter());
    };
    return ops;
}

}  // namespace tav
