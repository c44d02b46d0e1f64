#include "startup/single_instance.h"

#include <fstream>
#include <system_error>

#include "core/float_text.h"
#include "core/path.h"
#include "core/text.h"
#include "engine/tick.h"
#include "tvr/file_ops.h"

namespace tav::startup {

namespace {

bool write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

}  // namespace

std::string show_flag_text(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const auto since = now.time_since_epoch();
    if (since.count() <= 0) return "0";
    const auto whole = duration_cast<seconds>(since);
    const auto nanos = duration_cast<nanoseconds>(since - whole);
    const double value = static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
    const ShortestDecimal d = shortest_decimal(value);
    std::string text;
    if (d.point <= 0) {
        text = "0." + std::string(static_cast<std::size_t>(-d.point), '0') + d.digits;
    } else if (static_cast<std::size_t>(d.point) >= d.digits.size()) {
        text = d.digits + std::string(static_cast<std::size_t>(d.point) - d.digits.size(), '0');
    } else {
        const auto p = static_cast<std::size_t>(d.point);
        text = d.digits.substr(0, p) + "." + d.digits.substr(p);
    }
    return text;
}

void notify_running_instance(const std::filesystem::path& data_dir,
                             const std::optional<std::string>& link_code, std::uint32_t process_id,
                             std::chrono::system_clock::time_point now) {
    if (link_code) {
        const auto tmp = data_dir / path_from_utf8(fmt("{}.{}.tmp", kLinkFlagFileName, process_id));
        if (write_bytes(tmp, *link_code)) {
            (void)tvr::rename_replace(tmp, data_dir / path_from_utf8(kLinkFlagFileName));
        }
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
    }
    (void)write_bytes(data_dir / path_from_utf8(kShowFlagFileName), show_flag_text(now));
}

void notify_running_instance(const std::filesystem::path& data_dir,
                             const std::optional<std::string>& link_code) {
    notify_running_instance(data_dir, link_code, tvr::current_process_id(), std::chrono::system_clock::now());
}

}  // namespace tav::startup
