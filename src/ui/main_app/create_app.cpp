// Building the main window's application object once its window exists.
#include <algorithm>

#include "settings/settings.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/preview_fixtures.h"
#include "ui/theme/theme.h"

namespace tav::ui {

std::unique_ptr<MainApp> create_main_app(MainAppStart start, UiContext& context,
                                         std::function<void()> repaint) {
    install_theme(context, static_cast<int>(std::clamp<std::int64_t>(start.font_size, 8, 24)));
    // Only the first window with an engine wakes on its events; a later hook is dropped.
    if (start.engine && repaint) static_cast<void>(install_ui_repaint_hook(std::move(repaint)));

    auto app = std::make_unique<MainApp>();
    app->engine = std::move(start.engine);
    app->events = std::move(start.events);
    app->platform = start.platform ? std::move(start.platform) : make_system_app_platform();
    app->settings = default_settings();
    app->refresh_pending = true;
    if (!app->has_engine()) {
        app->settings["font_size"] = start.font_size;
        fill_preview_app(*app);
        app->refresh_pending = false;
    }
    return app;
}

}  // namespace tav::ui
