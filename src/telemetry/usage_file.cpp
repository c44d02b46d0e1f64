/*
 * Turns the stored days into JSON text and back, and runs the life of the telemetry state from
 * start to exit. Writing builds the text by hand, which fixes its key order and layout; reading is
 * all or nothing, so one malformed day leaves no stored days. telemetry_init loads, prunes and
 * saves before it installs the state, and telemetry_flush_on_exit moves the session into storage,
 * prunes and saves again. In between, telemetry_set_enabled wipes the counts and the file when
 * counting is switched off.
 */
#include "telemetry/usage_file.h"

#include <charconv>
#include <limits>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/path.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"

namespace tav {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Each of these must be present in a day's object and may appear there once. A key added here
// makes files written without it read as no days at all.
constexpr std::string_view kCountKeys[] = {"runs", "features", "kinds", "errors"};

std::filesystem::path usage_file_path(const std::filesystem::path& data_dir) {
    return data_dir / path_from_utf8(kUsageFileName);
}

// The error_code overload reports failure without throwing, and a file that does not exist is no
// error.
void remove_quietly(const std::filesystem::path& file) {
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

std::string date_text(LocalDate day) {
    char buffer[16];
    const int year = static_cast<int>(day.year());
    const unsigned month = static_cast<unsigned>(day.month());
    const unsigned d = static_cast<unsigned>(day.day());
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", year, month, d);
    return buffer;
}

// "YYYY-MM-DD", zero-padded, a real calendar date.
std::optional<LocalDate> parse_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // from_chars takes no sign or space for an unsigned value, and the end check wants the full
    // width: in "2024-5x-01" it stops after the 5 and the date is refused.
    auto number = [&](std::size_t pos, std::size_t len) -> std::optional<unsigned> {
        unsigned value = 0;
        const char* first = text.data() + pos;
        const auto [end, ec] = std::from_chars(first, first + len, value);
        if (ec != std::errc{} || end != first + len) return std::nullopt;
        return value;
    };
    const auto y = number(0, 4);
    const auto m = number(5, 2);
    const auto d = number(8, 2);
    if (!y || !m || !d) return std::nullopt;
    const LocalDate date{std::chrono::year{static_cast<int>(*y)}, std::chrono::month{*m},
                         std::chrono::day{*d}};
    // Catches well-formed but impossible dates such as 2023-02-30.
    if (!date.ok()) return std::nullopt;
    return date;
}

// The names array is indexed unchecked, so each key must be a list position; bump and read_map
// create only such keys. The last flag leaves out the comma after the day's final map.
template <class Key, std::size_t N>
void write_map(std::string& out, std::string_view name, const std::map<Key, std::uint32_t>& map,
               const std::array<std::string_view, N>& names, bool last) {
    out += "    \"";
    out += name;
    out += "\": ";
    if (map.empty()) {
        out += "{}";
    } else {
        out += "{\n";
        std::size_t i = 0;
        for (const auto& [key, count] : map) {  // keys are list positions: list order
            out += "      ";
            out += json_write(Json(std::string(names[static_cast<std::size_t>(key)])));
            out += ": ";
            out += std::to_string(count);
            out += ++i < map.size() ? ",\n" : "\n";
        }
        out += "    }";
    }
    out += last ? "\n" : ",\n";
}

// A count as the file may hold it: a whole number from 0 to 4294967295.
std::optional<std::uint32_t> read_count(const Json& value) {
    // The parser stores -1 as a signed integer and 3.0 as a float, so both are refused here, not
    // converted.
    if (!value.is_number_unsigned()) return std::nullopt;
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

template <class Key>
bool read_map(const Json& value, std::optional<Key> (*lookup)(std::string_view),
              std::map<Key, std::uint32_t>& out) {
    if (!value.is_object()) return false;
    for (const auto& [name, count] : value.get_ref<const Json::object_t&>()) {
        const auto key = lookup(name);
        const auto n = read_count(count);
        if (!key || !n) return false;
        out[*key] = *n;
    }
    return true;
}

std::optional<Counts> read_counts(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    // Proves that all four keys exist, which the unchecked dereferences of json_find below depend
    // on. Other keys in the day's object are ignored.
    for (const auto key : kCountKeys) {
        if (!json_find(value, key)) return std::nullopt;
    }
    Counts counts;
    const auto runs = read_count(*json_find(value, "runs"));
    if (!runs) return std::nullopt;
    counts.runs = *runs;
    if (!read_map(*json_find(value, "features"), &usage_feature_from_name, counts.features))
        return std::nullopt;
    if (!read_map(*json_find(value, "kinds"), &usage_step_kind_from_name, counts.kinds)) return std::nullopt;
    if (!read_map(*json_find(value, "errors"), &usage_error_kind_from_name, counts.errors))
        return std::nullopt;
    // Through the merge, so counts above the cap come out capped.
    Counts normalised;
    // A stored 5000000 becomes 1000000 here, while an entry of 0 stays an entry.
    merge_usage_counts(normalised, std::move(counts));
    return normalised;
}

// Finds one of the four count keys given twice in a day's object, which the
// parsed tree (later key wins) can no longer show.
class DuplicateCountKeyScan {
  public:
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    // The stack's size is the nesting depth: 1 for the file's object, 2 for a day, 3 for a map
    // such as "features". Each level gets its own set, so the same key in two days is no
    // duplicate.
    bool start_object(std::size_t) {
        keys_.emplace_back();
        return true;
    }
    bool key(Json::string_t& k) {
        // Depth 2: the object of one day.
        if (keys_.size() == 2) {
            for (const auto name : kCountKeys) {
                if (k == name && !keys_.back().insert(k).second) duplicate_ = true;
            }
        }
        return true;
    }
    bool end_object() {
        keys_.pop_back();
        return true;
    }
    // Arrays count as levels too; otherwise an object inside an array of the outer object would be
    // taken for a day.
    bool start_array(std::size_t) {
        keys_.emplace_back();
        return true;
    }
    bool end_array() {
        keys_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const std::exception&) { return false; }

    [[nodiscard]] bool duplicate() const { return duplicate_; }

  private:
    std::vector<std::set<std::string>> keys_;
    bool duplicate_ = false;
};

bool has_duplicate_count_key(std::string_view text) {
    DuplicateCountKeyScan scan;
    try {
        // The outcome of the parse itself is not looked at, because parse_usage_file comes here
        // only after json_parse accepted the text. An exception counts as a duplicate, so the file
        // is refused.
        Json::sax_parse(text.begin(), text.end(), &scan, nlohmann::json::input_format_t::json, true);
    } catch (...) {
        return true;
    }
    return scan.duplicate();
}

}  // namespace

std::string usage_date_text(LocalDate day) {
    return date_text(day);
}

std::string usage_file_text(const std::map<LocalDate, Counts>& days) {
    if (days.empty()) return "{}";
    std::string out = "{\n";
    std::size_t i = 0;
    for (const auto& [day, counts] : days) {
        out += "  \"" + date_text(day) + "\": {\n";
        out += "    \"runs\": " + std::to_string(counts.runs) + ",\n";
        write_map(out, "features", counts.features, USAGE_FEATURE_NAMES, false);
        write_map(out, "kinds", counts.kinds, USAGE_STEP_KIND_NAMES, false);
        write_map(out, "errors", counts.errors, USAGE_ERROR_KIND_NAMES, true);
        out += ++i < days.size() ? "  },\n" : "  }\n";
    }
    out += "}";
    return out;
}

std::map<LocalDate, Counts> parse_usage_file(std::string_view text) {
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    auto parsed = json_parse(text);
    if (!parsed || !parsed->is_object() || has_duplicate_count_key(text)) return {};
    std::map<LocalDate, Counts> days;
    for (const auto& [key, value] : parsed->get_ref<const Json::object_t&>()) {
        // Checked before the date, so invalid counts under a key that is not a date still empty
        // the result.
        auto counts = read_counts(value);
        if (!counts) return {};
        // Keys iterate in text order, so of two keys naming one date the one
        // that sorts later wins.
        if (const auto day = parse_date(key)) days[*day] = std::move(*counts);
    }
    return days;
}

TelemetryState load_usage_counts(const std::filesystem::path& file, std::string install_id, bool enabled,
                                 LocalDate today) {
    TelemetryState state;
    state.file_path = file;
    state.install_id = std::move(install_id);
    state.current_day = today;
    state.enabled = enabled;
    if (!enabled) {
        remove_quietly(file);
        return state;
    }
    if (auto text = tvr::read_whole_file(file)) state.stored_days = parse_usage_file(*text);
    return state;
}

// A failed write is ignored, but the days stay in memory and the next save writes them all again.
void save_usage_counts(TelemetryState& state) {
    if (!state.enabled) return;
    if (state.stored_days.empty()) {
        remove_quietly(state.file_path);
        return;
    }
    (void)tvr::write_file_atomic(state.file_path, usage_file_text(state.stored_days));
}

void telemetry_remove_file(const std::filesystem::path& data_dir) {
    remove_quietly(usage_file_path(data_dir));
}

void telemetry_init(const std::filesystem::path& data_dir, std::string install_id, bool enabled) {
    TelemetryState state =
        load_usage_counts(usage_file_path(data_dir), std::move(install_id), enabled, telemetry_today());
    // The file was read without the lock; from here it is held while the state is saved and
    // installed. Pruning first keeps expired days out of the rewritten file.
    auto guard = lock_telemetry();
    prune_usage_days(state);
    save_usage_counts(state);
    guard.state() = std::move(state);
}

void telemetry_set_enabled(const std::filesystem::path& data_dir, bool on) {
    auto guard = lock_telemetry();
    auto& state = guard.state();
    if (!state) {
        if (!on) telemetry_remove_file(data_dir);
        return;
    }
    // Setting the same value again must not raise the generation, or a running upload would stop
    // without need.
    if (state->enabled == on) return;
    state->enabled = on;
    // Switching off and on again moves it by two, so an upload begun at 3 finds 5 and stops
    // although counting is enabled again. last_attempt_day is kept, so that date gets no second
    // attempt.
    ++state->generation;
    if (!on) {
        state->stored_days.clear();
        state->session_days.clear();
        remove_quietly(state->file_path);
    }
}

void telemetry_flush_on_exit() {
    auto guard = lock_telemetry();
    auto& state = guard.state();
    if (!state || !state->enabled) return;
    // prune_usage_days measures from current_day, so it is set first. Without a limit today's
    // counts are stored too; a second call finds an empty session and adds nothing.
    state->current_day = telemetry_today();
    flush_session_counts(*state, std::nullopt);
    prune_usage_days(*state);
    save_usage_counts(*state);
}

}  // namespace tav
