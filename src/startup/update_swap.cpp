/*
 * Swaps the running executable for a staged one and starts it, with file and process work done
 * through SwapSystem. The reservation beside the executable names the staged file; it is read,
 * checked as text and deleted before any rename, so one reservation leads to at most one swap.
 * Once renaming has begun, a failure tries to undo the renames in reverse order. A false result
 * means this process carries on, whether there was nothing to do or the swap failed.
 */
#include "startup/update_swap.h"

#include <algorithm>
#include <charconv>

#include "core/path.h"
#include "core/text.h"
#include "core/utf8.h"
#include "startup/start_values.h"

namespace tav::startup {

namespace {

constexpr std::string_view kFailure = "업데이트 파일을 바꾸지 못했습니다: {}";
constexpr std::string_view kRestoreFailure = "이전 실행 파일을 복원하지 못했습니다: {}";
// This text and the next fill the placeholder of kFailure where no system error text exists.
constexpr std::string_view kNoStagedFile = "예약된 업데이트 파일을 찾지 못했습니다.";
constexpr std::string_view kNotUtf8 = "update.pending 파일이 UTF-8 글이 아닙니다.";

// The prefix and suffix cannot overlap, so the shortest accepted name is "tavrune_.exe.part".
// Letter case counts.
bool staged_name_ok(const std::filesystem::path& staged) {
    const std::string name = file_name_utf8(staged);
    return name.size() >= 9 && name.starts_with("tavrune_") && name.ends_with(".exe.part");
}

// Compares element by element as text, so a doubled separator between folders makes no difference,
// but letter case and ".." do. Nothing is resolved on disk.
bool same_parts(const std::filesystem::path& a, const std::filesystem::path& b) {
    return std::ranges::equal(a, b, [](const auto& x, const auto& y) { return x.native() == y.native(); });
}

}  // namespace

std::optional<std::uint32_t> wait_pid_argument(const std::vector<std::string>& args) {
    const auto flag = std::ranges::find(args, kWaitPidFlag);
    // The flag may be the last argument, and then there is no value to read. Only its first
    // occurrence counts, even if a later one has a usable number.
    if (flag == args.end() || flag + 1 == args.end()) return std::nullopt;
    std::string_view text = *(flag + 1);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t pid = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
    // 4294967295 is still accepted; 4294967296 overflows 32 bits and gives none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return pid;
}

std::string staged_path_text(std::string_view reservation) {
    while (reservation.starts_with("\xEF\xBB\xBF")) reservation.remove_prefix(3);
    // Without a line feed, find returns npos and substr keeps the whole text.
    std::string_view line = reservation.substr(0, reservation.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(trim_unicode(line));
}

bool apply_pending_update(SwapSystem& system, const std::optional<std::filesystem::path>& exe,
                          const std::vector<std::string>& args) {
    if (!exe || !exe->has_parent_path()) return false;
    const std::filesystem::path folder = exe->parent_path();
    const std::filesystem::path reservation = folder / path_from_utf8(kPendingFileName);
    if (!system.exists(reservation)) return false;
    auto log = [&](std::string_view tpl, std::string_view text) { system.log(fmt(tpl, text)); };

    auto text = system.read(reservation);
    if (!text) {
        log(kFailure, text.error());
        return false;
    }
    // Up to this point a failure leaves the reservation on disk, so the next start meets it again.
    if (!utf8_valid(*text)) {
        log(kFailure, kNotUtf8);
        return false;
    }
    // Must go before the swap: the new program starts in the same folder and would otherwise find
    // the reservation itself. If it cannot be deleted, nothing is renamed.
    if (auto removed = system.remove(reservation); !removed) {
        log(kFailure, removed.error());
        return false;
    }

    const std::filesystem::path staged = path_from_utf8(staged_path_text(*text));
    // The staged file has to lie directly beside the executable and bear the expected name, so the
    // reservation's text cannot direct the swap to some other file. A bare file name fails the
    // first test.
    if (!staged.has_parent_path() || !same_parts(staged.parent_path(), folder) || !staged_name_ok(staged) ||
        !system.exists(staged)) {
        log(kFailure, kNoStagedFile);
        return false;
    }

    std::filesystem::path old = *exe;
    old += ".old";
    // A copy left by an earlier swap occupies the name and has to be cleared first; "app.exe"
    // becomes "app.exe.old".
    if (system.exists(old)) {
        if (auto removed = system.remove(old); !removed) {
            log(kFailure, removed.error());
            return false;
        }
    }
    // Windows lets a running executable be renamed, though not overwritten, so it is moved aside
    // to free its name.
    if (auto moved = system.rename(*exe, old); !moved) {
        log(kFailure, moved.error());
        return false;
    }
    if (auto placed = system.rename(staged, *exe); !placed) {
        if (auto back = system.rename(old, *exe); !back) log(kRestoreFailure, back.error());
        log(kFailure, placed.error());
        return false;
    }
    auto started = system.start(*exe, args);
    if (started) return true;
    // The new file has to give up the name before the old one can take it back, so the second
    // rename is tried only if the first worked. The staged file then remains, without a
    // reservation.
    if (auto unplaced = system.rename(*exe, staged); !unplaced) {
        log(kRestoreFailure, unplaced.error());
    } else if (auto back = system.rename(old, *exe); !back) {
        log(kRestoreFailure, back.error());
    }
    log(kFailure, started.error());
    return false;
}

}  // namespace tav::startup
