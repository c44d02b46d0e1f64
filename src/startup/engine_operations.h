#pragma once
// The engine operations of this build, put together from the modules that
// carry them: live input and recording, schedules and macro files, the web
// services and the usage upload. Called once before the engine starts.
#include "engine/operations.h"

namespace tav {

// The operations of this build: the real ones where they exist, else ones
// that do nothing (and say so only where silence would be a lie).
EngineOperations default_engine_operations();

}  // namespace tav
