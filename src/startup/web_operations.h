#pragma once
// The engine's web operations (sign-in, update check and download) over one web target.
// Runs under the engine lock, like every engine operation.
#include "engine/operations.h"
#include "web/web_login.h"

namespace tav::web {

void install_web_operations(EngineOperations& ops, const WebTarget& target);

}  // namespace tav::web
