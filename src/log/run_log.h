#pragma once
// The run log (the engine's in-memory, time-stamped lines, at most 2000, changed
// under the engine lock) and the log file "tavrune.log" in the data folder,
// appended to from any thread.
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>

namespace tav {

inline constexpr std::size_t kRunLogMaxLines = 2000;
inline constexpr std::string_view kLogFileName = "tavrune.log";

using RunLog = std::deque<std::string>;

// "HH:MM:SS  text"; the oldest line goes when the log is full.
void append_log_line(RunLog& log, std::string text);
void append_log_line(RunLog& log, std::string text, std::chrono::system_clock::time_point now);

// "[YYYY-MM-DD HH:MM:SS] 업데이트 — message" as one line of tavrune.log, whatever
// the log_to_file setting says. A failure loses the event silently.
void log_update_event(const std::filesystem::path& data_dir, std::string_view message);

// The engine's line for a finished run ("완료: …", "중지됨: …", "실행 실패: …"):
// "HH:MM:SS  text". The caller checks log_to_file. Failures are dropped.
void log_run_result(const std::filesystem::path& data_dir, std::string_view result_text);

}  // namespace tav
