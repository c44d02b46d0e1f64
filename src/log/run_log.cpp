/*
 * Builds time-stamped lines for two places: the in-memory log, which is trimmed from the front,
 * and the log file, where each call appends one finished line and ignores the result.
 */
#include "log/run_log.h"

#include "core/local_time.h"
#include "core/path.h"
#include "core/text.h"
#include "tvr/file_ops.h"

namespace tav {

// Trimming comes before the push and loops, so the log ends at no more than kRunLogMaxLines even
// if it arrived longer.
void append_log_line(RunLog& log, std::string text, std::chrono::system_clock::time_point now) {
    std::string line = fmt("{}  {}", format_local_time(now, "%H:%M:%S"), text);
    while (log.size() >= kRunLogMaxLines) log.pop_front();
    log.push_back(std::move(line));
}

void append_log_line(RunLog& log, std::string text) {
    append_log_line(log, std::move(text), std::chrono::system_clock::now());
}

void log_update_event(const std::filesystem::path& data_dir, std::string_view message) {
    const std::string line = fmt("[{}] 업데이트 — {}\n", format_local_now("%Y-%m-%d %H:%M:%S"), message);
    (void)tvr::append_to_file(data_dir / path_from_utf8(kLogFileName), line);
}

void log_run_result(const std::filesystem::path& data_dir, std::string_view result_text) {
    const std::string line = fmt("{}  {}\n", format_local_now("%H:%M:%S"), result_text);
    (void)tvr::append_to_file(data_dir / path_from_utf8(kLogFileName), line);
}

}  // namespace tav
