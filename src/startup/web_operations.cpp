/*
 * Fills four entries of the engine's operation table with lambdas that forward to the update,
 * login and sync code. Each lambda holds its own copy of the target, so the caller's object need
 * not outlive this call.
 */
#include "startup/web_operations.h"

#include "sync/sync_start.h"
#include "update/stage_update.h"
#include "update/update_check.h"

namespace tav::web {

void install_web_operations(EngineOperations& ops, const WebTarget& target) {
    ops.start_update_check = [target](Engine& engine, bool manual) {
        update::start_update_check(engine, target, manual);
    };
    ops.start_update_download = [target](Engine& engine, UpdateInfo info) {
        update::start_update_download(engine, target, std::move(info));
    };
    // Login and sync pass the starter's result back to the engine; the two update operations
    // return nothing.
    ops.start_web_login = [target](Engine& engine, const std::string& code) {
        return start_web_login(engine, target, code);
    };
    ops.start_sync = [target](Engine& engine) { return sync::start_sync(engine, target); };
}

}  // namespace tav::web
