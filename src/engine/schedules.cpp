/*
 * Keeps each macro's schedule as a JSON object among its properties, both the user's choices and
 * the record of the last start. run_due_schedule compares these objects with the wall clock in
 * macro order and hands the first match to run_macro. take_if_due tests and marks in one step, so
 * a match is used up before the start is tried. On the editing side, apply_schedule_command
 * normalises the fields into the exact form that this comparison expects.
 */
#include "engine/schedules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "core/local_time.h"
#include "core/text.h"
#include "core/utf8.h"
#include "engine/edit_values.h"
#include "engine/engine.h"
#include "engine/undo.h"
#include "steps/step.h"
#include "telemetry/telemetry.h"

namespace tav {

namespace {

// Thirty minutes, the same period that schedule_period fills in when the field is left empty.
constexpr std::int64_t kDefaultIntervalSeconds = 1800;
constexpr std::string_view kTimeMessage = "시각은 09:00 형식으로 입력하세요.";
constexpr std::string_view kPeriodMessage = "실행 간격에 1분 이상의 정수를 입력하세요.";

bool text_equals(const Json* value, std::string_view text) {
    if (!value) return false;
    const auto got = json_as_str(*value);
    return got && *got == text;
}

// 45 minutes give 2700 seconds, 0 is raised to one minute, and a missing or unreadable period
// gives the default.
std::int64_t interval_seconds(const Json& schedule) {
    const Json* every = json_find(schedule, "every_min");
    const std::optional<std::int64_t> minutes = every ? value_as_int(*every) : std::nullopt;
    if (!minutes) return kDefaultIntervalSeconds;
    // Far-off periods saturate instead of overflowing into the past.
    const std::int64_t clamped =
        std::clamp<std::int64_t>(*minutes, 1, std::numeric_limits<std::int64_t>::max() / 60);
    return clamped * 60;
}

// Without a usable "last_ts" the last run counts as 0, the start of the epoch, so an interval
// schedule that has not run yet is due at the next check.
double last_run_seconds(const Json& schedule) {
    const Json* last = json_find(schedule, "last_ts");
    const std::optional<double> value = last ? number_or_decimal_text(*last) : std::nullopt;
    return value && std::isfinite(*value) ? *value : 0.0;
}

// Whether the schedule is due now; writes its bookkeeping when it is.
bool take_if_due(Json& schedule, const std::string& hm, const std::string& stamp, double ts) {
    const Json* mode_value = json_find(schedule, "mode");
    const auto mode = mode_value ? json_as_str(*mode_value) : std::nullopt;
    if (!mode) return false;
    if (*mode == "daily") {
        // The time must match the current minute as text, so "9:00" would not match "09:00". The
        // stamp holds date and minute: many ticks fall within that minute, but only the first one
        // fires. A minute that passes without a check is not made up later.
        if (!text_equals(json_find(schedule, "time"), hm) ||
            text_equals(json_find(schedule, "last"), stamp)) {
            return false;
        }
        schedule["last"] = stamp;
        return true;
    }
    if (*mode == "interval") {
        // With a last run at 1000 and a period of 1800, the schedule is due from 2800 on. The next
        // period counts from the actual start, so a late start moves the later ones too.
        if (ts - last_run_seconds(schedule) < static_cast<double>(interval_seconds(schedule))) return false;
        schedule["last_ts"] = json_float(ts);
        return true;
    }
    return false;
}

// A whole decimal number from 0 to 255, optionally after "+".
std::optional<unsigned> small_number(std::string_view text) {
    text = trim_unicode(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    // At most three characters are accepted, so the sum below stays under 1000 and cannot
    // overflow. "007" gives 7 and "0009" is refused.
    if (text.empty() || text.size() > 3) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return std::nullopt;
    return value;
}

std::string two_digits(unsigned v) {
    return v < 10 ? fmt("0{}", v) : fmt("{}", v);
}

// Daily times are padded to the form run_due_schedule compares with: " 9:5 " becomes "09:05",
// while "24:00" and "9" are refused.
Result<std::string> schedule_time(const Json& edited, std::string_view mode) {
    const Json* value = json_find(edited, "time");
    if (value_left_empty(value)) return std::string("09:00");
    const auto text = json_as_str(*value);
    if (!text) return fail(std::string(kTimeMessage));
    const std::string_view trimmed = trim_unicode(*text);
    // In interval mode the time takes no part in the due check, so the trimmed text is kept
    // without checking its form.
    if (mode == "interval") return std::string(trimmed);
    const auto colon = trimmed.find(':');
    if (colon == std::string_view::npos) return fail(std::string(kTimeMessage));
    const auto hour = small_number(trimmed.substr(0, colon));
    const auto minute = small_number(trimmed.substr(colon + 1));
    if (!hour || !minute || *hour >= 24 || *minute >= 60) return fail(std::string(kTimeMessage));
    return fmt("{}:{}", two_digits(*hour), two_digits(*minute));
}

Result<std::uint64_t> schedule_period(const Json& edited) {
    const Json* value = json_find(edited, "every_min");
    if (value_left_empty(value)) return 30;
    const auto minutes = value_as_int(*value);
    if (!minutes) return fail(std::string(kPeriodMessage));
    // The value is at least 1 before the cast, so a negative number cannot wrap into a huge
    // period.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(*minutes, 1));
}

}  // namespace

void run_due_schedule(Engine& engine) {
    // The wall clock is read once. Separate reads could fall on two sides of a minute change and
    // make the time and the stamp disagree.
    const auto wall = engine.platform->wall_now();
    const std::string hm = format_local_time(wall, "%H:%M");
    const std::string stamp = format_local_time(wall, "%Y-%m-%d %H:%M");
    const double ts =
        static_cast<double>(std::chrono::floor<std::chrono::seconds>(wall.time_since_epoch()).count());

    for (std::size_t i = 0; i < engine.macros.size(); ++i) {
        Json* schedule = json_find(engine.macros[i].properties, "schedule");
        // The type check has to come before take_if_due, which writes into the object.
        if (!schedule || !schedule->is_object() || !take_if_due(*schedule, hm, stamp, ts)) continue;
        // The bookkeeping must reach the macro file, or the same schedule
        // fires again after a restart; it is no edit of the user's, so it
        // records no undo entry.
        mark_dirty(engine);
        append_log_line(engine, fmt("⏰ 예약 실행: {}", engine.macros[i].name));
        if (auto error = engine.ops.run_macro(engine, i)) {
            append_log_line(engine, std::move(*error));
        } else {
            telemetry_count(UsageCategory::Features, static_cast<std::uint8_t>(UsageFeature::ScheduleRun));
        }
        // Ends the pass even when the start failed, and the failed schedule stays marked. Later
        // macros keep their bookkeeping untouched and can be taken by a following call while they
        // are still due.
        return;
    }
}

std::optional<std::string> apply_schedule_command(Engine& engine, std::size_t macro_index,
                                                  const Json& edited) {
    if (macro_index >= engine.macros.size()) return std::string("매크로를 선택하세요");
    const Json* mode_value = json_find(edited, "mode");
    const std::string mode(mode_value ? json_as_str(*mode_value).value_or("") : "");
    if (mode != "off" && mode != "daily" && mode != "interval") {
        return std::string("실행 방식에서 ‘사용 안 함’, ‘매일’, ‘주기’ 중 하나를 선택하세요.");
    }

    // The schedule is built from scratch, so an old "last_ts" is not carried over and an edited
    // interval schedule starts its count anew.
    Json schedule = Json::object();
    schedule["mode"] = mode;
    if (mode != "off") {
        auto time = schedule_time(edited, mode);
        if (!time) return time.error().message;
        auto period = schedule_period(edited);
        if (!period) return period.error().message;
        schedule["time"] = std::move(*time);
        schedule["every_min"] = json_uint(*period);
        schedule["last"] = "";
    }

    // Every refusal has returned by now, so an undo entry is pushed only for a schedule that is
    // really stored.
    push_undo(engine, "예약 실행");
    set_macro_property(engine.macros[macro_index], "schedule", std::move(schedule));
    mark_dirty(engine);
    return std::nullopt;
}

Json macro_schedule(const std::vector<Macro>& macros, std::size_t index) {
    if (index < macros.size()) {
        const Json* schedule = json_find(macros[index].properties, "schedule");
        // A "schedule" that is not an object counts as none, just as run_due_schedule passes over
        // it.
        if (schedule && schedule->is_object()) return *schedule;
    }
    return Json{{"mode", "off"}};
}

}  // namespace tav
