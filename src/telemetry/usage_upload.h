#pragma once
// The daily upload of finished days of usage counts: checked at engine start and every
// 30 s under the engine lock, sent on the thread "tavrune-telemetry", which is not joined
// and touches only the process-wide usage-count state (kept to the end of the process).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/thread.h"
#include "telemetry/telemetry.h"
#include "web/http_client.h"

namespace tav {

inline constexpr std::chrono::seconds kUsageUploadTimeout{5};
inline constexpr std::size_t kUsageAckLimit = std::size_t{10} * 1024 * 1024;

// Where the upload goes: a client made for each run, and the origin.
struct UsageUploadTarget {
    std::function<std::shared_ptr<web::HttpClient>()> make_client;
    std::string origin;
};

// The program's own: a fresh system client and the linked origin.
UsageUploadTarget system_usage_upload_target();

// The request body of one day, compact, keys in the order "v", "id", "day", "runs",
// "features", "kinds", "errors", names in list order.
std::string usage_upload_body(std::string_view install_id, LocalDate day, const Counts& counts);

// Moves counts on to a new date and starts the upload of past days when due.
void telemetry_maybe_upload(const UsageUploadTarget& target, ThreadStarter& threads);

// Sends the days one by one; an accepted day leaves the stored days and the file.
void telemetry_upload(const UsageUploadTarget& target, const std::vector<LocalDate>& days,
                      std::uint64_t generation);

}  // namespace tav
