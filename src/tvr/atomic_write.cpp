/*
 * Replaces files by way of a temporary neighbour, keeps three numbered backups and finds unused
 * file names. write_file_atomic creates, writes, flushes, closes and then renames, so a failure
 * before the rename leaves the old target as it was. rotate_backups builds on it for the newest
 * backup, and backup_path supplies the names that is_backup_name recognises.
 */
#include "tvr/atomic_write.h"

#include <algorithm>
#include <atomic>

#include "core/path.h"
#include "core/text.h"

namespace tav::tvr {

namespace {

// Shared by every thread and target, so two writers never pick the same
// fallback name.
std::atomic<std::uint64_t> fallback_counter{0};

// Appends to the full name and does not replace the extension: "a.tvr" becomes "a.tvr.tmp".
std::filesystem::path with_suffix(const std::filesystem::path& p, std::string_view suffix) {
    return path_from_utf8(path_to_utf8(p) + std::string(suffix));
}

}  // namespace

Result<void> write_file_atomic(AtomicFileOps& ops, const std::filesystem::path& target,
                               std::string_view bytes) {
    // The temporary file lies in the target's own folder, so the rename does not have to cross to
    // another volume.
    const std::filesystem::path first = with_suffix(target, ".tmp");
    std::filesystem::path temp = first;
    auto created = ops.create_new(temp);
    // Only a name already taken leads to another try, such as "a.tvr.tmp.42.0" for process 42; any
    // other error ends the loop and is returned.
    while (!created && created.error().already_exists) {
        const std::uint64_t n = fallback_counter.fetch_add(1);
        temp = with_suffix(first, fmt(".{}.{}", ops.process_id(), n));
        created = ops.create_new(temp);
    }
    if (!created) return std::unexpected(created.error().to_error("create", temp));

    if (auto w = ops.write_all(bytes); !w) {
        // Closed before removal, because Windows normally refuses to delete a file that is still
        // open.
        ops.close();
        ops.remove_quietly(temp);
        return std::unexpected(w.error().to_error("write", temp));
    }
    // Flushed before the rename, so that the target's name is not given to data that has yet to
    // reach the disk.
    if (auto f = ops.flush_to_disk(); !f) {
        ops.close();
        ops.remove_quietly(temp);
        return std::unexpected(f.error().to_error("flush", temp));
    }
    ops.close();
    if (auto r = ops.rename_replace(temp, target); !r) {
        ops.remove_quietly(temp);
        return std::unexpected(r.error().to_error("rename", target));
    }
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes) {
    const auto ops = make_platform_file_ops();
    return write_file_atomic(*ops, target, bytes);
}

// Puts the number before the extension, so the backup keeps its file type: "a.tvr" with generation
// 2 gives "a.bak2.tvr", and plain "a" gives "a.bak2".
std::filesystem::path backup_path(const std::filesystem::path& target, unsigned generation) {
    const std::filesystem::path name = target.filename();
    std::string file = path_to_utf8(name.stem()) + fmt(".bak{}", generation);
    if (name.has_extension()) file += path_to_utf8(name.extension());
    return target.parent_path() / path_from_utf8(file);
}

// Accepts the mark at the very end or just before the last extension, so both "a.tvr.bak2" and
// "a.bak2.tvr" match. Any number counts, not only 1 to 3.
bool is_backup_name(std::string_view name) {
    const auto ends_with_bak_number = [](std::string_view text) {
        // Counts the trailing digits: "a.bak12" gives 7 - 5 = 2. For a text of digits only, npos +
        // 1 wraps to 0 and the whole length counts.
        const std::size_t digits =
            text.size() - std::min(text.size(), text.find_last_not_of("0123456789") + 1);
        if (digits == 0 || text.size() < digits + 4) return false;
        const std::string_view bak = text.substr(text.size() - digits - 4, 4);
        // Setting bit 0x20 turns ASCII capitals into small letters, so ".BAK1" matches too.
        return bak[0] == '.' && (bak[1] | 0x20) == 'b' && (bak[2] | 0x20) == 'a' && (bak[3] | 0x20) == 'k';
    };
    if (ends_with_bak_number(name)) return true;
    const auto dot = name.rfind('.');
    return dot != std::string_view::npos && ends_with_bak_number(name.substr(0, dot));
}

// Copies the target into generation 1 and leaves the target itself in place. A target that is
// missing or not a regular file counts as success with nothing to do.
Result<void> rotate_backups(const std::filesystem::path& target) {
    const auto kind = entry_kind(target);
    if (!kind || *kind != EntryKind::regular) return {};
    // Read before anything is renamed, so an unreadable target leaves the existing backups
    // untouched.
    auto content = read_whole_file(target);
    if (!content) return std::unexpected(content.error().to_error("read", target));
    // Goes from the oldest down: 2 replaces 3, then 1 replaces 2. The other way round, 1 would
    // overwrite 2 before it had been moved.
    for (unsigned n = 3; n >= 2; --n) {
        const auto older = backup_path(target, n - 1);
        const auto kind_older = entry_kind(older);
        if (!kind_older || *kind_older != EntryKind::regular) continue;
        if (auto r = rename_replace(older, backup_path(target, n)); !r)
            return std::unexpected(r.error().to_error("rename", older));
    }
    return write_file_atomic(backup_path(target, 1), *content);
}

// Tries "a.tvr", then "a (2).tvr", "a (3).tvr" and so on. Nothing is created; the name was free
// when it was checked.
Result<std::filesystem::path> unique_file_path(const std::filesystem::path& folder, std::string_view stem,
                                               std::string_view extension) {
    auto candidate = folder / path_from_utf8(std::string(stem) + std::string(extension));
    for (std::int64_t n = 2;; ++n) {
        const auto kind = entry_kind(candidate);
        if (!kind) {
            // Only "not found" means the name is free. Other errors are returned, as counting on
            // would not get past a folder that cannot be read.
            if (kind.error().not_found) return candidate;
            return std::unexpected(kind.error().to_error("stat", candidate));
        }
        candidate = folder / path_from_utf8(fmt("{} ({}){}", stem, n, extension));
    }
}

}  // namespace tav::tvr
