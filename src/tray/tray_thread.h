#pragma once
// The tray thread "tavrune-tray": the notification-area icon with its menu,
// fed by the engine's updates and answering with commands. Its body is what
// the engine starts as its tray thread.
#include <string>
#include <vector>

#include "engine/platform.h"

namespace tav::tray {

// Creates the icon and menu, reports the start, then serves until the update
// channel closes or WM_QUIT arrives; removes the icon on the way out.
void tray_thread(Sender<TrayCommand> commands, HandshakeSender<TrayStartResult> report,
                 Receiver<TrayUpdate> updates, std::vector<std::string> names) noexcept;

}  // namespace tav::tray
