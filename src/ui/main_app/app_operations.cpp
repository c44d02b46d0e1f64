// The small operations the views call on the application object: the settings copy,
// the selection, saving now, the web run page and the window's geometry.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/text.h"
#include "core/web_origin.h"
#include "engine/files.h"
#include "engine/setting_changes.h"
#include "engine/undo.h"
#include "ui/main_app/app_logic.h"
#include "ui/theme/context.h"

namespace tav::ui {

namespace {

// Rounds half away from zero and clamps, since converting a double outside the target's range to
// an integer is undefined: 100.5 gives 101, -7.5 gives -8, 3e9 gives 2147483647, and NaN gives 0.
// Both limits are exact in a double, so the comparisons need no margin.
std::int32_t saturating_i32(float v) {
    const double rounded = std::round(static_cast<double>(v));
    if (std::isnan(rounded)) return 0;
    constexpr auto lo = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    constexpr auto hi = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (rounded <= lo) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= hi) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

void set_ui_setting(MainApp& app, std::string_view key, const Json& value) {
    // The row shows the new value from this frame on; a refusal puts the engine's
    // value back with the next snapshot.
    if (!app.settings.is_object()) app.settings = Json::object();
    app.settings[std::string(key)] = value;
    // The job runs after this call has returned, so it owns copies of the key and the value; `key`
    // itself is only a view of the caller's text. A refusal comes back as the job's message.
    queue_job(app, [key = std::string(key), value](Engine& engine) -> std::optional<std::string> {
        if (auto applied = apply_setting(engine, key, value); !applied) return applied.error().message;
        return std::nullopt;
    });
}

void set_ui_selection(MainApp& app, std::size_t macro_index, std::vector<std::size_t> rows) {
    // The anchor is a row of the macro shown until now, so it goes when the macro changes. The
    // test has to come before the next line overwrites the old index.
    if (app.snapshot.selected_macro != macro_index) app.step_anchor_row.reset();
    app.snapshot.selected_macro = macro_index;
    // Copied here because the job below takes `rows` by move.
    app.snapshot.selected_rows = rows;
    queue_job(app,
              [macro_index, rows = std::move(rows)](Engine& engine) mutable -> std::optional<std::string> {
                  // The job may give its rows away, so it is good for one run only.
                  set_selection(engine, macro_index, std::move(rows));
                  return std::nullopt;
              });
}

void save_macros_now(MainApp& app) {
    if (!app.has_engine()) return;
    std::optional<std::string> failure;
    {
        // Saves at once instead of queuing a job, waiting for the engine lock if another thread
        // holds it. The inner scope releases the lock before the window's own state is touched.
        auto engine = app.engine->lock();
        failure = save_macros(*engine);
    }
    if (failure) {
        app.status_message = std::move(failure);
    } else {
        app.refresh_pending = true;
    }
}

void open_web_run_page(MainApp& app, bool signed_in) {
    if (!app.has_engine()) return;
    if (signed_in) {
        // A pass that cannot start says why in the window's status.
        queue_job(app, [](Engine& engine) -> std::optional<std::string> {
            // An engine without a sync operation leaves the job with nothing to do.
            if (!engine.ops.start_sync) return std::nullopt;
            return engine.ops.start_sync(engine);
        });
        return;
    }
    if (!app.platform) return;
    auto opened = app.platform->open_with_shell(web_page_url("/run.html?app=1"));
    if (opened) {
        // The account that this page's link brings is then the one the user asked for.
        queue_job(app, [](Engine& engine) -> std::optional<std::string> {
            // Stamped with the engine's own clock, and only after the browser was opened; a failed
            // open leaves the earlier time in place.
            engine.sign_in_page_opened_at = engine.now();
            return std::nullopt;
        });
    } else {
        app.status_message =
            fmt("브라우저를 열지 못했습니다. 브라우저에서 {} 에 접속해 로그인한 뒤 ‘tavrune 실행’을 "
                "누르세요.\n\n{}",
                web_host_name(), opened.error().message);
    }
}

std::optional<WindowRect> current_viewport_info() {
    const ViewportHost* viewport = ui_state().viewport;
    if (viewport == nullptr || viewport->minimized() || viewport->maximized()) return std::nullopt;
    const std::optional<ImVec2> outer = viewport->outer_top_left();
    const std::optional<ImVec2> inner = viewport->inner_size();
    // Position and size are only useful together, so one missing value drops both.
    if (!outer || !inner) return std::nullopt;
    return WindowRect{saturating_i32(outer->x), saturating_i32(outer->y), saturating_i32(inner->x),
                      saturating_i32(inner->y)};
}

std::string path_to_display_string(const std::filesystem::path& path) {
    return display_file_name(path);
}

std::string web_page_url(std::string_view page) {
    return std::string(site_origin()) + std::string(page);
}

std::string web_host_name() {
    std::string_view rest = site_origin();
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos)
        rest.remove_prefix(scheme + 3);
    // With neither a port nor a path the search finds nothing, and substr then keeps the whole
    // rest.
    return std::string(rest.substr(0, rest.find_first_of("/:")));
}

}  // namespace tav::ui
