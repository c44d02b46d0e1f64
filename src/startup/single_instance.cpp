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

// How often a waiting second start looks whether its request was taken.
constexpr std::chrono::milliseconds kHandOverStep{50};

bool write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// Written under a name of this process, then renamed into place: a reader never
// sees half of it, and a newer request replaces an older one whole.
void write_through_rename(const std::filesystem::path& data_dir, std::string_view flag,
                          std::string_view bytes, std::uint32_t process_id) {
    const auto tmp = data_dir / path_from_utf8(fmt("{}.{}.tmp", flag, process_id));
    if (write_bytes(tmp, bytes)) (void)tvr::rename_replace(tmp, data_dir / path_from_utf8(flag));
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
}

void remove_if_holds(const std::filesystem::path& path, std::string_view bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    std::string held(bytes.size() + 1, '\0');
    in.read(held.data(), static_cast<std::streamsize>(held.size()));
    held.resize(static_cast<std::size_t>(in.gcount()));
    in.close();
    if (held != bytes) return;
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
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
                             std::chrono::system_clock::time_point now,
                             const std::optional<std::filesystem::path>& macro_file) {
    if (link_code) write_through_rename(data_dir, kLinkFlagFileName, *link_code, process_id);
    if (macro_file) write_through_rename(data_dir, kOpenFlagFileName, path_to_utf8(*macro_file), process_id);
    (void)write_bytes(data_dir / path_from_utf8(kShowFlagFileName), show_flag_text(now));
}

HandOverResult hand_over(const std::filesystem::path& data_dir, const std::optional<std::string>& link_code,
                         const std::optional<std::filesystem::path>& macro_file, RunningCopy& copy,
                         std::uint32_t process_id, std::chrono::system_clock::time_point now) {
    notify_running_instance(data_dir, link_code, process_id, now, macro_file);
    const auto show = data_dir / path_from_utf8(kShowFlagFileName);
    for (;;) {
        // The reader deletes the show request first and takes the others in the same turn.
        std::error_code ec;
        if (!std::filesystem::exists(show, ec) && !ec) return HandOverResult::Taken;
        if (copy.wait_for_end(kHandOverStep)) break;
    }
    // This start runs itself now: a request left behind would reach its own engine
    // (showing a window started in the tray, signing in twice). Another start's newer
    // requests are left alone.
    remove_if_holds(show, show_flag_text(now));
    if (link_code) remove_if_holds(data_dir / path_from_utf8(kLinkFlagFileName), *link_code);
    if (macro_file) remove_if_holds(data_dir / path_from_utf8(kOpenFlagFileName), path_to_utf8(*macro_file));
    return HandOverResult::CopyEnded;
}

}  // namespace tav::startup
