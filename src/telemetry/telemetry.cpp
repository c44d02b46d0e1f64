/*
 * Keeps per-day usage counts in one process-wide slot that is reached only through a lock guard.
 * An event goes from telemetry_count into the session map under today's date; flush_session_counts
 * later merges session days into the stored map, and prune_usage_days drops the old ones. Every
 * addition on the way passes through saturating_add, so a counter stops at its cap instead of
 * wrapping. The mutex is not recursive: code that already holds a guard must not call
 * telemetry_count or lock_telemetry, or the thread blocks on itself.
 */
#include "telemetry/telemetry.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <iterator>
#include <utility>

namespace tav {

namespace {

struct TelemetrySlot {
    std::mutex mutex;
    std::optional<TelemetryState> state;
};

// Never destroyed: the upload thread is not joined and may still take the lock while
// the process ends.
TelemetrySlot& telemetry_slot() {
    static auto* const slot = new TelemetrySlot;
    return *slot;
}

// Atomic because telemetry_today reads it without the usage-count lock; null means the system
// clock.
std::atomic<LocalDateSource> g_date_source{nullptr};

LocalDate system_local_date() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    const bool converted = localtime_s(&parts, &now) == 0;
#else
    const bool converted = localtime_r(&now, &parts) != nullptr;
#endif
    // Without a time zone the UTC date is the best guess left.
    if (!converted) return LocalDate{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 become May 2024; tm_mday already
    // starts at 1.
    return LocalDate{std::chrono::year{parts.tm_year + 1900},
                     std::chrono::month{static_cast<unsigned>(parts.tm_mon + 1)},
                     std::chrono::day{static_cast<unsigned>(parts.tm_mday)}};
}

// Adds in 64 bits so the sum cannot wrap before it is capped: 999999 + 5 gives 1000000. An operand
// already above the cap is pulled down too, which read_counts relies on when it merges a file's
// numbers.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t sum = std::uint64_t{a} + std::uint64_t{b};
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, MAX_USAGE_COUNT));
}

template <class Key>
void bump(std::map<Key, std::uint32_t>& map, std::uint8_t index, std::size_t list_size) {
    // An index beyond the list would become a key with no name, which the
    // file and the upload could not write.
    if (index >= list_size) return;
    auto& value = map[static_cast<Key>(index)];
    value = saturating_add(value, 1);
}

template <class Key>
void merge_map(std::map<Key, std::uint32_t>& target, std::map<Key, std::uint32_t>&& source) {
    for (const auto& [key, n] : source) {
        auto& value = target[key];
        value = saturating_add(value, n);
    }
    source.clear();
}

// Turns a name's position into the enumerator, so list and enum must keep the same order: "text"
// sits at position 2 and gives UsageStepKind::Text.
template <class Key, std::size_t N>
std::optional<Key> find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    const auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) return std::nullopt;
    return static_cast<Key>(std::distance(names.begin(), it));
}

template <std::size_t N>
std::string_view name_at(const std::array<std::string_view, N>& names, std::size_t index) {
    return index < N ? names[index] : std::string_view{};
}

}  // namespace

TelemetryGuard::TelemetryGuard() : lock_(telemetry_slot().mutex), slot_(&telemetry_slot().state) {}

std::string_view usage_name(UsageFeature feature) {
    return name_at(USAGE_FEATURE_NAMES, static_cast<std::size_t>(feature));
}
std::string_view usage_name(UsageStepKind kind) {
    return name_at(USAGE_STEP_KIND_NAMES, static_cast<std::size_t>(kind));
}
std::string_view usage_name(UsageErrorKind kind) {
    return name_at(USAGE_ERROR_KIND_NAMES, static_cast<std::size_t>(kind));
}

std::optional<UsageFeature> usage_feature_from_name(std::string_view name) {
    return find_name<UsageFeature>(USAGE_FEATURE_NAMES, name);
}
std::optional<UsageStepKind> usage_step_kind_from_name(std::string_view name) {
    return find_name<UsageStepKind>(USAGE_STEP_KIND_NAMES, name);
}
std::optional<UsageErrorKind> usage_error_kind_from_name(std::string_view name) {
    return find_name<UsageErrorKind>(USAGE_ERROR_KIND_NAMES, name);
}

// Loads the pointer once, so a concurrent reset to null cannot fall between the test and the call.
LocalDate telemetry_today() {
    if (const LocalDateSource source = g_date_source.load()) return source();
    return system_local_date();
}

void telemetry_set_date_source(LocalDateSource source) {
    g_date_source.store(source);
}

void telemetry_count(UsageCategory category, std::uint8_t index) {
    auto guard = lock_telemetry();
    auto& state = guard.state();
    if (!state || !state->enabled) return;
    // The clock, not current_day: a count just after midnight belongs to the
    // new date even before the day change has been noticed.
    Counts& today = state->session_days[telemetry_today()];
    switch (category) {
        case UsageCategory::Features:
            bump(today.features, index, USAGE_FEATURE_NAMES.size());
            break;
        case UsageCategory::Kinds:
            bump(today.kinds, index, USAGE_STEP_KIND_NAMES.size());
            break;
        case UsageCategory::Errors:
            bump(today.errors, index, USAGE_ERROR_KIND_NAMES.size());
            break;
        // Runs shares its branch with unknown categories and does not look at the index.
        case UsageCategory::Runs:
        default:
            today.runs = saturating_add(today.runs, 1);
            break;
    }
}

void telemetry_count(UsageFeature feature) {
    telemetry_count(UsageCategory::Features, static_cast<std::uint8_t>(feature));
}

void telemetry_count(UsageErrorKind kind) {
    telemetry_count(UsageCategory::Errors, static_cast<std::uint8_t>(kind));
}

void telemetry_count_kind(std::string_view step_type) {
    if (const auto kind = usage_step_kind_from_name(step_type))
        telemetry_count(UsageCategory::Kinds, static_cast<std::uint8_t>(*kind));
}

// Compares message bytes exactly, so a message reworded where it is produced falls to Other. A
// failed activation counts as WindowNotFound only with the ending that says no such window exists;
// with another ending it also reaches Other.
UsageErrorKind classify_run_error(std::string_view message) {
    if (message.starts_with("기준 창을 찾을 수 없습니다:")) return UsageErrorKind::WindowNotFound;
    if (message.starts_with("창을 활성화하지 못했습니다:") && message.ends_with(" (그런 제목의 창이 없음)"))
        return UsageErrorKind::WindowNotFound;
    if (message.starts_with("이미지를 찾지 못했습니다:")) return UsageErrorKind::ImageNotFound;
    if (message.starts_with("색 대기 시간 초과 ")) return UsageErrorKind::PixelTimeout;
    if (message.starts_with("실행할 수 없습니다:")) return UsageErrorKind::RunFailed;
    return UsageErrorKind::Other;
}

void count_run_error(std::string_view message) {
    telemetry_count(classify_run_error(message));
}

void merge_usage_counts(Counts& target, Counts&& source) {
    target.runs = saturating_add(target.runs, source.runs);
    source.runs = 0;
    merge_map(target.features, std::move(source.features));
    merge_map(target.kinds, std::move(source.kinds));
    merge_map(target.errors, std::move(source.errors));
}

// Empties the session map first and then puts back what must stay. With session days 3, 4 and 5
// May and limit 5 May, lower_bound finds the 5th: it returns to the session, while the 3rd and 4th
// are added to whatever those days already hold in storage.
void flush_session_counts(TelemetryState& state, std::optional<LocalDate> limit) {
    std::map<LocalDate, Counts> days = std::exchange(state.session_days, {});
    if (limit) {
        // Days on or after the limit are still being counted: they go back.
        auto first_kept = days.lower_bound(*limit);
        state.session_days.insert(std::make_move_iterator(first_kept), std::make_move_iterator(days.end()));
        // The moved-from entries must go before the merge below, or each would create a stored day
        // of its own.
        days.erase(first_kept, days.end());
    }
    for (auto& [date, counts] : days) merge_usage_counts(state.stored_days[date], std::move(counts));
}

void prune_usage_days(TelemetryState& state) {
    // year_month_day has no day subtraction, so both dates become day counts. With 10 May as
    // current day, 2 May is 8 days back and dropped, 3 May is 7 back and kept.
    const auto current = std::chrono::sys_days{state.current_day};
    std::erase_if(state.stored_days, [current](const auto& entry) {
        return current - std::chrono::sys_days{entry.first} >= std::chrono::days{USAGE_KEEP_DAYS};
    });
}

}  // namespace tav
