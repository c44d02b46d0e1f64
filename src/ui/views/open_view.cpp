// Opening a side view: its state is read from the engine once, under one lock, and the
// view works on that copy until it is opened again. Files on disk (backups, recent
// files) are read after the lock is let go.
#include <array>
#include <limits>
#include <utility>

#include "engine/engine.h"
#include "engine/files.h"
#include "engine/files_internal.h"
#include "engine/schedules.h"
#include "engine/status.h"
#include "input/key_names.h"
#include "tvr/backup_label.h"
#include "ui/views/preflight.h"
#include "ui/views/side_views.h"

namespace tav::ui {

namespace {

// Shown when the schedule has no every_min that fits a signed 64-bit integer.
constexpr std::int64_t kDefaultEveryMin = 30;

// An unset key gives an empty label, so its help line shows the prefix alone.
std::string key_label(const Json& settings, std::string_view key) {
    const std::string combo = json_get_str(settings, key);
    return combo.empty() ? std::string() : format_key_combo_label(combo);
}

std::string help_text(const Engine* engine) {
    if (engine == nullptr) return std::string(idle_hint_text());
    const Json& s = engine->settings;
    const std::array<std::pair<std::string_view, std::string_view>, 7> lines = {{
        {"실행 / 중지: ", "run_key"},
        {"보조 실행 키: ", "run_key2"},
        {"일시정지 / 재개: ", "pause_key"},
        {"비상 정지: ", "toggle_key"},
        {"기록 시작 / 종료: ", "record_key"},
        {"좌표 캡처: ", "capture_key"},
        {"연타 켜기 / 끄기: ", "turbo_key"},
    }};
    std::string text;
    for (const auto& [prefix, key] : lines) {
        text.append(prefix).append(key_label(s, key)).push_back('\n');
    }
    text.append("자동 연타(켰을 때): 연타 버튼을 한 번 누르면 계속 · 한 번 더 누르면 멈춤");
    return text;
}

// The recent files that are still there. Each check may reach a slow or unreachable
// share, so it runs on a copy of the list, outside the engine lock.
view_kind::Recent recent_view(const std::vector<std::filesystem::path>& recent_files) {
    view_kind::Recent view;
    for (const auto& path : recent_files) {
        if (names_regular_file(path)) view.files.push_back(path);
    }
    return view;
}

// The newest three backups of the file, read and parsed outside the engine lock.
view_kind::Backups backups_view(const std::optional<std::filesystem::path>& source) {
    view_kind::Backups view;
    if (!source) return view;
    // A generation that cannot be described is skipped, so an entry's index is not its generation:
    // with only 1 and 3 present, entries[1] is generation 3.
    for (unsigned generation = 1; generation <= 3; ++generation) {
        if (auto described = tvr::describe_backup(*source, generation)) {
            view.entries.push_back(BackupEntry{std::move(described->path), std::move(described->label)});
        }
    }
    return view;
}

// Starts from usable defaults and replaces a field only when the stored value has the right type,
// so a partial or damaged schedule still opens.
view_kind::Schedule schedule_view(const Engine* engine, std::size_t macro) {
    view_kind::Schedule view{.macro = macro, .every_min = kDefaultEveryMin, .mode = "off", .time = "09:00"};
    if (engine == nullptr) return view;
    const Json schedule = macro_schedule(engine->macros, macro);
    if (const Json* mode = json_find(schedule, "mode"); mode != nullptr && mode->is_string()) {
        view.mode = mode->get<std::string>();
    }
    if (const Json* time = json_find(schedule, "time"); time != nullptr && time->is_string()) {
        view.time = time->get<std::string>();
    }
    if (const Json* every = json_find(schedule, "every_min"); every != nullptr) {
        // is_number_integer() is also true for unsigned values, so the signed ones are picked out
        // first. An unsigned value counts only up to the signed maximum, since a larger one would
        // turn negative in the cast: 18446744073709551615 leaves the 30 in place, as do 1.5 and
        // the string "15".
        if (every->is_number_integer() && !every->is_number_unsigned()) {
            view.every_min = every->get<std::int64_t>();
        } else if (every->is_number_unsigned() &&
                   every->get<std::uint64_t>() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            view.every_min = static_cast<std::int64_t>(every->get<std::uint64_t>());
        }
    }
    return view;
}

// A null engine still opens the view, with empty lists or defaults. With an engine the caller must
// hold its lock, as this reads it through a plain pointer.
ViewKind build_view(MainApp& app, Engine* engine, std::string_view name, std::optional<std::size_t> macro,
                    const std::vector<std::size_t>& rows) {
    if (name == "help") return view_kind::Help{help_text(engine)};
    if (name == "about") return view_kind::About{};
    if (name == "log") return view_kind::Log{};
    if (name == "snippets") {
        return view_kind::Snippets{rows, engine ? list_snippet_names(*engine) : std::vector<std::string>{},
                                   macro};
    }
    // The views above can do without a macro; those below need one and become None without it, as
    // an unknown name does.
    if (!macro) return view_kind::None{};
    if (name == "preflight") {
        return view_kind::Preflight{
            *macro, engine ? run_preflight(*engine, *macro) : std::vector<PreflightFinding>{}};
    }
    if (name == "schedule") return schedule_view(engine, *macro);
    if (name == "find") return view_kind::Find{*macro, app.find_query};
    return view_kind::None{};
}

}  // namespace

void open_view(MainApp& app, std::string_view name, std::optional<std::size_t> macro) {
    if (name == "settings") {
        // Settings are a flag of their own and no side view, so the side view that is open stays
        // as it was.
        app.settings_open = true;
        app.refresh_pending = true;
        return;
    }
    if (name == "recent" || name == "backups") {
        std::vector<std::filesystem::path> recent_files;
        std::optional<std::filesystem::path> backups_of;
        if (app.has_engine()) {
            // The lock ends with this block. Only the paths are copied here, so that a slow disk
            // below does not hold up the engine's other users.
            const auto engine = app.engine->lock();
            recent_files = engine->recent_files;
            // A set backups_target wins over the file that is open now.
            backups_of = engine->backups_target ? engine->backups_target : engine->current_file;
        }
        if (name == "recent") {
            app.side_view = recent_view(recent_files);
        } else {
            app.side_view = backups_view(backups_of);
        }
        return;
    }
    if (!app.has_engine()) {
        app.side_view = build_view(app, nullptr, name, macro, {});
        return;
    }
    // Held until the view is built, because build_view reads the settings, macros and schedule and
    // runs the preflight check straight on the engine.
    auto engine = app.engine->lock();
    const std::vector<std::size_t> rows = engine->selected_rows;
    app.side_view = build_view(app, &*engine, name, macro, rows);
}

}  // namespace tav::ui
