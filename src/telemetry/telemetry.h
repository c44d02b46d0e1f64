#pragma once
// Daily usage counts: the process-wide TelemetryState behind its own lock, the
// day record Counts and the fixed name lists. Counting is called from the run
// thread, the engine loop, the main thread and the sync start; lock order is
// engine lock, then this lock, and this code never takes the engine lock.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tav {

// Local calendar date; year_month_day compares in calendar order.
using LocalDate = std::chrono::year_month_day;

// Every counter saturates here, well below the 32-bit maximum.
inline constexpr std::uint32_t MAX_USAGE_COUNT = 1'000'000;
// Stored days this many days before the current day or older are dropped.
inline constexpr int USAGE_KEEP_DAYS = 8;

// The first argument of telemetry_count. Any other value counts as Runs.
enum class UsageCategory : std::uint8_t { Runs = 0, Features = 1, Kinds = 2, Errors = 3 };

// Enumerator values are the positions in the name lists below (and the
// indices telemetry_count receives); maps keyed by them enumerate in list order.
enum class UsageFeature : std::uint8_t {
    Record = 0,
    Turbo = 1,
    AutoTurbo = 2,
    ScheduleRun = 3,
    DataRows = 4,
    DryRun = 5,
    Check = 6,
    Sync = 7,
    Capture = 8,
};

enum class UsageStepKind : std::uint8_t {
    Mouse = 0,
    Key = 1,
    Text = 2,
    Delay = 3,
    Activate = 4,
    WaitPixel = 5,
    FindImage = 6,
    Run = 7,
    IfStart = 8,
    LoopStart = 9,
    DataStart = 10,
    Call = 11,
    Divider = 12,
};

enum class UsageErrorKind : std::uint8_t {
    WindowNotFound = 0,
    ImageNotFound = 1,
    PixelTimeout = 2,
    RunFailed = 3,
    Other = 4,
};

// The names as they appear in the usage-count file and the upload.
inline constexpr std::array<std::string_view, 9> USAGE_FEATURE_NAMES = {
    "record", "turbo", "auto_turbo", "schedule_run", "data_rows", "dry_run", "check", "sync", "capture",
};
inline constexpr std::array<std::string_view, 13> USAGE_STEP_KIND_NAMES = {
    "mouse", "key",      "text",       "delay",      "activate", "wait_pixel", "find_image",
    "run",   "if_start", "loop_start", "data_start", "call",     "divider",
};
inline constexpr std::array<std::string_view, 5> USAGE_ERROR_KIND_NAMES = {
    "window_not_found", "image_not_found", "pixel_timeout", "run_failed", "other",
};

std::string_view usage_name(UsageFeature feature);
std::string_view usage_name(UsageStepKind kind);
std::string_view usage_name(UsageErrorKind kind);

// Exact, case-sensitive lookups of a list name; none for any other text.
std::optional<UsageFeature> usage_feature_from_name(std::string_view name);
std::optional<UsageStepKind> usage_step_kind_from_name(std::string_view name);
std::optional<UsageErrorKind> usage_error_kind_from_name(std::string_view name);

// One day of usage counts. A name is present in a map only once it has been
// counted or merged; every value lies in 0..MAX_USAGE_COUNT.
struct Counts {
    std::uint32_t runs = 0;
    std::map<UsageFeature, std::uint32_t> features;
    std::map<UsageStepKind, std::uint32_t> kinds;
    std::map<UsageErrorKind, std::uint32_t> errors;

    bool operator==(const Counts&) const = default;
};

struct TelemetryState {
    std::filesystem::path file_path;            // the data folder's "tavrune_telemetry.json"
    std::string install_id;                     // 32 lower-case hex characters
    std::map<LocalDate, Counts> stored_days;    // what the usage-count file holds
    std::map<LocalDate, Counts> session_days;   // counted since start or the last flush
    LocalDate current_day{};                    // the date the state last worked with
    std::optional<LocalDate> last_attempt_day;  // date of the last upload attempt
    bool enabled = false;                       // mirror of the setting "telemetry"
    bool upload_in_progress = false;            // the upload thread is running
    std::uint64_t generation = 0;               // raised at every change of `enabled`
};

// Holds the usage-count lock for its lifetime and gives the process-wide
// state slot, empty until engine start installs a state. Never take the
// engine lock while holding one.
class TelemetryGuard {
  public:
    TelemetryGuard();
    TelemetryGuard(const TelemetryGuard&) = delete;
    TelemetryGuard& operator=(const TelemetryGuard&) = delete;

    std::optional<TelemetryState>& state() { return *slot_; }

  private:
    std::unique_lock<std::mutex> lock_;
    std::optional<TelemetryState>* slot_;
};

[[nodiscard]] inline TelemetryGuard lock_telemetry() {
    return {};
}

// Today's local calendar date, read from the clock each time.
LocalDate telemetry_today();

// Replaces the clock read by telemetry_today (tests); nullptr restores the
// system clock. A plain function pointer, so counting never allocates for it.
using LocalDateSource = LocalDate (*)();
void telemetry_set_date_source(LocalDateSource source);

// --- Counting: short calls under the usage-count lock, never failing, no I/O.
// They do nothing before a state is installed or while counting is off.

// One event for today's date. `index` is the position in the category's list
// (ignored for Runs); an index beyond the list counts nothing.
void telemetry_count(UsageCategory category, std::uint8_t index);
void telemetry_count(UsageFeature feature);
void telemetry_count(UsageErrorKind kind);

// One executed step of the kind named by a step's "type" text; texts that are
// not a counted kind name (block ends, "else", the empty text) count nothing.
void telemetry_count_kind(std::string_view step_type);

// The error kind a run error message stands for, judged by how it begins.
UsageErrorKind classify_run_error(std::string_view message);

// Counts one error of the kind classify_run_error gives.
void count_run_error(std::string_view message);

// --- Map operations; callers hold the usage-count lock where a state is involved.

// Adds `source` into `target`, every addition saturating at MAX_USAGE_COUNT; an
// entry of the source that holds 0 still creates the entry in the target.
void merge_usage_counts(Counts& target, Counts&& source);

// Moves the session days before `limit` (all of them when there is no limit)
// into the stored days; days on or after the limit stay in the session.
void flush_session_counts(TelemetryState& state, std::optional<LocalDate> limit);

// Drops stored days USAGE_KEEP_DAYS or more days before `current_day`; later
// days stay, session days are left alone.
void prune_usage_days(TelemetryState& state);

}  // namespace tav
