/*
 * Runs one sync pass between the macro folder and the vault. sync_pass gets the listing, lets
 * sync_settings_item deal with the settings, then has PassRunner walk the macro files; log lines
 * and results gather in pass.done, which becomes the outcome. What happens to a file depends on
 * its hash, on the listing's entry and on the hash and revision last recorded in cloud_sent and
 * cloud_rev. Those two maps belong to the caller and are changed in place as the pass goes on, so
 * work done before a cancel stays recorded.
 */
#include "sync/sync_pass.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "core/path.h"
#include "core/printable.h"
#include "core/text.h"
#include "core/utf8.h"
#include "sync/settings_item.h"
#include "sync/vault_items.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"
#include "tvr/macro_file.h"
#include "web/percent.h"

namespace tav::sync {

namespace {

// Windows' classic limit: 260 UTF-16 units with the terminating null, and 255 per name.
constexpr std::size_t kMaxPathUnits = 259;
constexpr std::size_t kMaxNameUnits = 255;
// What a download adds to a name: ".sync.", a process id of up to ten digits, ".tmp".
constexpr std::size_t kTempSuffixUnits = 20;

// Windows counts path lengths in UTF-16 units, so a character above U+FFFF counts as 2. Bytes that
// do not decode count as 1.
std::size_t utf16_units(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = utf8_next(utf8, pos);
        units += cp && *cp > 0xFFFF ? 2 : 1;
    }
    return units;
}

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool ends_with_tvr(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    return tail[0] == '.' && ascii_upper(tail[1]) == 'T' && ascii_upper(tail[2]) == 'V' &&
           ascii_upper(tail[3]) == 'R';
}

bool reserved_device_name(std::string_view name) {
    // Only the part before the first dot decides, so "con.a.tvr" is refused like "CON.tvr".
    std::string_view stem = name.substr(0, name.find('.'));
    // Trailing Unicode white space goes, as Windows drops it.
    for (;;) {
        std::size_t pos = 0;
        std::size_t last_start = std::string_view::npos;
        std::optional<char32_t> last;
        // UTF-8 is decoded from the front to find where the last character starts. Each round of
        // the outer loop drops one trailing space; an empty stem leaves `last` unset and ends it.
        while (pos < stem.size()) {
            last_start = pos;
            last = utf8_next(stem, pos);
        }
        if (!last || !is_unicode_space(*last)) break;
        stem = stem.substr(0, last_start);
    }
    std::string upper;
    for (const char c : stem) upper.push_back(ascii_upper(c));
    for (const std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    if (upper.starts_with("COM") || upper.starts_with("LPT")) {
        const std::string_view rest = std::string_view(upper).substr(3);
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') return true;
        // Windows also takes the superscript digits as port numbers. They are two bytes each in
        // UTF-8, hence the comparison as strings.
        if (rest == "¹" || rest == "²" || rest == "³") return true;
    }
    return false;
}

// "REPORT~1.tvr": the form of a generated 8.3 alias, which may name another file of
// the folder; writing to it would write to that file.
bool short_name_form(std::string_view name) {
    // The caller must have checked that the name ends in ".tvr"; a shorter name would make the
    // subtraction wrap.
    const std::string_view stem = name.substr(0, name.size() - 4);
    const auto tilde = stem.rfind('~');
    // The stem may have at most eight bytes and needs digits after its last tilde: "REPORT~1"
    // matches, "REPORTS~1" with nine bytes and "A~" do not.
    if (stem.size() > 8 || tilde == std::string_view::npos || tilde + 1 == stem.size()) return false;
    return stem.substr(tilde + 1).find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::string> find_or_none(const CloudSentMap& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::optional<std::int64_t> find_or_none(const CloudRevMap& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Local files grouped by the case-folded name, as Windows matches names.
using LocalByFold = std::map<std::string, std::vector<LocalMacro>>;

// What a pass may write: only macro files that read. The reader's text, or none.
std::optional<std::string> unreadable(std::string_view content) {
    // The sense is inverted: a value means the content failed to decode and says why, none means
    // it reads.
    auto read = tvr::decode_macro_file(std::string(content));
    if (read) return std::nullopt;
    return read.error().message;
}

// Picks and carries out the action for each macro file of one pass. run fills local_ and
// web_by_fold_ before the first item is handled, and the other methods only read them. They
// therefore show the folder and the vault as they were at the start, without the files this pass
// has written since.
class PassRunner {
  public:
    PassRunner(SyncPass& pass, const SyncPassInput& input) : pass_(pass) {
        if (input.open_file) {
            const std::string name = file_name_utf8(*input.open_file);
            if (!name.empty() && utf8_valid(name)) open_name_ = name;
        }
        // An open file with unsaved edits is left out of the pass, since a download would replace
        // it underneath the editor. Without such edits skip_name_ stays empty, and open_name_
        // serves only to ask for a reopen.
        if (input.dirty) skip_name_ = open_name_;
    }

    void run(const std::map<std::string, Item>& listing) {
        const auto local = scan_local_macros(pass_.folder);
        for (const auto& [name, file] : local) local_[fold_case(name)].push_back(file);

        // Backups stay on the PC that wrote them: never sent, fetched or removed.
        std::set<std::string> names;
        for (const auto& [name, item] : listing) {
            if (name == SETTINGS_ITEM_NAME || tvr::is_backup_name(name)) continue;
            names.insert(name);
            web_by_fold_[fold_case(name)].push_back(name);
        }
        // scan_local_macros has already left out backups and the settings item, so these names
        // need no test.
        for (const auto& [name, file] : local) names.insert(name);

        std::set<std::string> visited;
        for (const auto& name : names) {
            // Checked before each group of names, so a cancel takes effect between two files.
            if (pass_.cancel && pass_.cancel->load()) {
                pass_.cancelled = true;
                return;
            }
            const std::string key = fold_case(name);
            // A group is handled once, at its first spelling; report_twins names the others in the
            // log.
            if (!visited.insert(key).second) continue;
            const std::string item = chosen_name(key, listing);
            const LocalMacro* file = local_file(key, item);
            const auto entry = listing.find(item);
            item_step(item, file, entry == listing.end() ? nullptr : &entry->second);
            report_twins(key, item, file, listing);
        }
    }

  private:
    void line(std::string text) { pass_.done.log_lines.push_back(std::move(text)); }

    // Names that differ only in letter case are one file on Windows. The group's item
    // is a live web name (the one named exactly like a local file first), else a local
    // name; a deleted web entry never hides a live one.
    std::string chosen_name(const std::string& key, const std::map<std::string, Item>& listing) const {
        const auto local = local_.find(key);
        const auto has_local = [&](const std::string& name) {
            return local != local_.end() &&
                   std::ranges::any_of(local->second, [&](const LocalMacro& f) { return f.name == name; });
        };
        std::vector<std::string> live;
        std::vector<std::string> web_names;
        if (const auto it = web_by_fold_.find(key); it != web_by_fold_.end()) {
            web_names = it->second;
            for (const auto& name : web_names) {
                if (!listing.at(name).deleted) live.push_back(name);
            }
        }
        // With A.tvr and a.tvr both live on the web and a.tvr in the folder, a.tvr is chosen. If
        // no local spelling matches, the first live name in byte order is.
        for (const auto& name : live) {
            if (has_local(name)) return name;
        }
        if (!live.empty()) return live.front();
        // Only deleted web names are left here. Taking the one spelled like a local file lets
        // item_step weigh the deletion against that file.
        for (const auto& name : web_names) {
            if (has_local(name)) return name;
        }
        if (local != local_.end()) return local->second.front().name;
        // The key came from a web name or a local one, and there is no local one here, so
        // web_names holds at least one entry.
        return web_names.front();
    }

    // The local file named exactly like the item, else the one Windows would open.
    const LocalMacro* local_file(const std::string& key, const std::string& item) const {
        const auto it = local_.find(key);
        if (it == local_.end()) return nullptr;
        for (const auto& file : it->second) {
            if (file.name == item) return &file;
        }
        return &it->second.front();
    }

    void report_twins(const std::string& key, const std::string& item, const LocalMacro* file,
                      const std::map<std::string, Item>& listing) {
        // A set, so that a spelling found both on the web and in the folder is logged once.
        std::set<std::string> others;
        if (const auto it = web_by_fold_.find(key); it != web_by_fold_.end()) {
            for (const auto& name : it->second) {
                if (name != item && !listing.at(name).deleted) others.insert(name);
            }
        }
        if (const auto it = local_.find(key); it != local_.end()) {
            for (const auto& twin : it->second) {
                // The file in use is recognised by its address, because its spelling may differ
                // from the item's.
                if (&twin != file && twin.name != item) others.insert(twin.name);
            }
        }
        for (const auto& name : others)
            line(fmt("{} 은 대소문자만 다른 {} 과 겹쳐 건너뜁니다", printable_text(name),
                     printable_text(item)));
    }

    // Chooses one action from the local file, the web entry and the record. Say the record holds
    // hash H1: a local H1 against a web H2 means only the web changed, so it is downloaded; a
    // local H2 against a web H1 is uploaded; a local H2 against a web H3 goes to both_changed. The
    // checks at the top return before any file is read or any record is touched.
    void item_step(const std::string& name, const LocalMacro* file, const Item* entry) {
        if (same_path_ignore_case(skip_name_, name)) {
            line(fmt("{} 은 저장 안 한 변경이 있어 건너뜁니다", name));
            return;
        }
        if (!valid_item_name(name)) {
            // The name came from the service and may hold anything the log cannot show.
            line(fmt("{} 은 파일 이름으로 사용할 수 없습니다.", printable_text(name)));
            return;
        }
        std::string content;
        std::string local_hash;
        if (file) {
            // Too large to upload: not read at all.
            if (file->size > UPLOAD_LIMIT) {
                line(fmt("{} 올리지 못함: {}", name, too_large_text(file->size)));
                return;
            }
            auto read = tvr::read_whole_file(file->path);
            if (!read) {
                line(fmt("{} 맞추지 못했습니다: {}", name, read.error().text));
                return;
            }
            // Tested again on the bytes read, as the file may have grown since the folder was
            // scanned.
            if (read->size() > UPLOAD_LIMIT) {
                line(fmt("{} 올리지 못함: {}", name, too_large_text(read->size())));
                return;
            }
            content = std::move(*read);
            local_hash = sha256_hex(content);
        }
        const auto sent = find_or_none(*pass_.cloud_sent, name);
        const auto known = find_or_none(*pass_.cloud_rev, name);
        const bool live = entry && !entry->deleted;

        // With no local file the record is not consulted: a live web item is downloaded even if
        // this PC held it before.
        if (!file) {
            if (live) {
                download(name, nullptr, entry->at);
            } else if (entry) {
                // With the record gone, a file made later under this name cannot pass for the
                // deleted one and be removed; it is uploaded instead.
                pass_.cloud_sent->erase(name);
            }
            return;
        }
        if (!entry) {
            upload(name, content, local_hash, known);
        } else if (entry->deleted) {
            // A file unchanged since the last record follows the web's deletion. An edited one is
            // kept and goes up against the deleted entry's revision.
            if (sent == local_hash) {
                remove_local(name, *file);
            } else {
                upload(name, content, local_hash, entry->rev);
            }
        } else if (entry->hash == local_hash) {
            // Both sides hold the same content, so only the record is renewed and nothing is
            // transferred.
            record_synced_item(pass_, name, local_hash, entry->rev);
        } else if (sent == local_hash) {
            download(name, file, entry->at);
        } else {
            // Rows 8 to 11: the web copy did not change since the record (or the record
            // has only its revision, and it matches), else both sides changed.
            const bool web_unchanged = sent ? sent == entry->hash : known == entry->rev;
            // When neither a hash nor a revision is on record, `known` is empty and equals no
            // revision, so two differing copies count as changed on both sides.
            if (web_unchanged) {
                upload(name, content, local_hash, entry->rev);
            } else {
                both_changed(name, content, local_hash);
            }
        }
    }

    // A file that does not read as a macro file stays on this PC: sending it would
    // spread the damage to every other PC.
    void upload(const std::string& name, std::string_view content, const std::string& hash,
                std::optional<std::int64_t> rev) {
        // Once daily_limit is set, the remaining uploads of the pass are passed over without a log
        // line; downloads go on.
        if (pass_.done.daily_limit) return;
        if (const auto why = unreadable(content)) {
            line(fmt("{} 은 매크로 파일로 읽히지 않아 올리지 않았습니다: {}", name, *why));
            return;
        }
        upload_vault_item(pass_, name, content, hash, rev);
    }

    std::optional<web::WebReply> get_item(const std::string& name) {
        auto reply = vault_request(pass_, "GET", web::vault_item_path(name));
        if (!reply) {
            // A cancel also makes the request fail, but that is not logged as an error of this
            // item.
            if (!pass_.cancelled) line(fmt("{} 을 가져오지 못했습니다: {}", name, reply.error().message));
            return std::nullopt;
        }
        return std::move(*reply);
    }

    // Fetches an item and checks that it reads; none after a line when it cannot be had.
    std::optional<web::WebReply> fetch(const std::string& name) {
        auto reply = get_item(name);
        if (!reply) return std::nullopt;
        if (const auto why = unreadable(reply->body)) {
            line(fmt("{} 은 웹 것이 매크로 파일로 읽히지 않아 받지 않았습니다: {}", name, *why));
            return std::nullopt;
        }
        return reply;
    }

    // A download replaces the file of the item, or becomes a new file of the folder.
    void download(const std::string& name, const LocalMacro* file, std::int64_t at) {
        // Checked before the request, so that a name the folder cannot hold costs no transfer.
        if (!fits_windows_path(pass_.folder, name)) {
            line(fmt("{} 은 파일 이름으로 사용할 수 없습니다.", name));
            return;
        }
        auto reply = fetch(name);
        if (!reply) return;
        // An existing file keeps its own spelling even when the item's differs in letter case.
        std::filesystem::path destination = file ? file->path : pass_.folder / path_from_utf8(name);
        if (auto written = write_download(destination, reply->body); !written) {
            line(fmt("{} 맞추지 못했습니다: {}", name, written.error()));
            return;
        }
        // Recorded only once the file is in place. If a write failed after recording, the next
        // pass would find the web's hash equal to the record and the old local file different, and
        // would upload the old version over the newer one.
        record_synced_item(pass_, name, sha256_hex(reply->body), reply->rev);
        if (same_path_ignore_case(open_name_, name)) pass_.done.reopen = destination;
        // Only files new to the folder are listed as downloaded, with the time from the listing;
        // replaced ones are not.
        if (!file) pass_.done.downloaded.push_back(sync_outcome::Downloaded{destination, at});
        line(fmt("{} 을 가져왔습니다 (rev {})", name, reply->rev));
    }

    // Both sides changed since the last record: the web's version goes beside this
    // PC's under a name of its own and up as a new item, then this PC's version
    // replaces the web's. Every PC then holds both, and nothing is left to repeat.
    void both_changed(const std::string& name, std::string_view content, const std::string& hash) {
        if (pass_.done.daily_limit) return;
        if (const auto why = unreadable(content)) {
            line(fmt("{} 은 매크로 파일로 읽히지 않아 올리지 않았습니다: {}", name, *why));
            return;
        }
        // get_item rather than fetch: a web copy that does not read must still give its revision
        // for the upload at the end.
        auto reply = get_item(name);
        if (!reply) return;
        // A web copy that does not read is not worth keeping: this PC's version replaces it.
        if (!unreadable(reply->body)) {
            const auto copy = web_copy_name(name, reply->body);
            if (!copy) {
                line(fmt("{} 은 웹 것을 둘 이름을 찾지 못해 건너뜁니다", name));
                return;
            }
            const std::filesystem::path destination = pass_.folder / path_from_utf8(*copy);
            // The web's version must be on disk before this PC's version replaces it in the vault.
            // If it cannot be written, the method returns with the web item untouched.
            if (auto written = write_download(destination, reply->body); !written) {
                line(fmt("{} 맞추지 못했습니다: {}", name, written.error()));
                return;
            }
            line(fmt("{} 이 양쪽에서 바뀌어 웹 것을 {} 로 옆에 두었습니다", name, *copy));
            pass_.done.web_copies.push_back(sync_outcome::WebCopy{name, *copy});
            // A reused copy that is already on record is not sent again. The empty base revision
            // marks the copy as a new item.
            if (!pass_.cloud_sent->contains(*copy))
                upload_vault_item(pass_, *copy, reply->body, sha256_hex(reply->body), std::nullopt);
            // If the copy's upload set the limit, this PC's version waits. The record of `name` is
            // unchanged, so unless either side changes, the next pass comes here again and
            // web_copy_name finds the copy already written.
            if (pass_.done.daily_limit) return;
        }
        // The base is the revision just fetched and not the listing's, so it belongs to the very
        // version dealt with above.
        upload_vault_item(pass_, name, content, hash, reply->rev);
    }

    // "작업 (웹에서 가져옴).tvr", else "작업 (웹에서 가져옴) (2).tvr" and on: the first
    // name neither this folder nor the vault uses, or one that already holds `body`.
    std::optional<std::string> web_copy_name(const std::string& name, std::string_view body) const {
        for (unsigned n = 1; n < 100; ++n) {
            const std::string suffix =
                n == 1 ? std::string(WEB_COPY_SUFFIX) : fmt("{} ({})", WEB_COPY_SUFFIX, n);
            std::string candidate = path_with_stem_suffix(path_from_utf8(name), suffix);
            // Ends the search instead of trying the next number, because later suffixes are no
            // shorter and would fit no better.
            if (!valid_item_name(candidate) || !fits_windows_path(pass_.folder, candidate))
                return std::nullopt;
            if (same_path_ignore_case(skip_name_, candidate)) continue;
            const std::string key = fold_case(candidate);
            if (const auto it = local_.find(key); it != local_.end()) {
                const auto held = tvr::read_whole_file(it->second.front().path);
                // A copy left by an earlier pass is used again when its content and spelling
                // match, which keeps repeated passes from adding (2), (3) and so on.
                if (held && *held == body && it->second.front().name == candidate) return candidate;
                continue;
            }
            if (web_by_fold_.contains(key)) continue;
            const std::filesystem::path path = pass_.folder / path_from_utf8(candidate);
            // The disk is asked as well, since local_ holds only regular macro files seen at the
            // start. A name is free only when the lookup fails with not_found; any other failure
            // moves on to the next number.
            if (const auto kind = tvr::entry_kind(path); kind || !kind.error().not_found) continue;
            return candidate;
        }
        return std::nullopt;
    }

    // Writes the body to a temporary file beside the destination and renames it over the
    // destination at the end. The new bytes are complete and flushed before the old file is
    // touched, so a failed write leaves it as it was.
    static std::expected<void, std::string> write_download(const std::filesystem::path& destination,
                                                           std::string_view body) {
        std::error_code ec;
        std::filesystem::create_directories(destination.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
        // Equal content already in place counts as written, with no new backup. The size is
        // compared first, so a file of another length is not read.
        if (tvr::entry_kind(destination) == tvr::EntryKind::regular) {
            if (std::filesystem::file_size(destination, ec) == body.size() && !ec) {
                if (auto existing = tvr::read_whole_file(destination); existing && *existing == body)
                    return {};
            }
        }
        auto ops = tvr::make_platform_file_ops();
        std::filesystem::path temp = destination;
        temp += path_from_utf8(fmt(".sync.{}.tmp", ops->process_id()));
        ops->remove_quietly(temp);
        const auto failed = [&](std::string text) -> std::expected<void, std::string> {
            // Closed before the removal, because Windows does not normally delete a file that is
            // still open. The last two failures get here after the close below, so close must
            // allow a second call.
            ops->close();
            ops->remove_quietly(temp);
            return std::unexpected(std::move(text));
        };
        if (auto r = ops->create_new(temp); !r) return failed(r.error().text);
        if (auto r = ops->write_all(body); !r) return failed(r.error().text);
        if (auto r = ops->flush_to_disk(); !r) return failed(r.error().text);
        ops->close();
        // Backups rotate only when the new content is ready to take its place, so a download that
        // fails to write uses up no backup.
        if (auto r = rotate_sync_backups(destination); !r) return failed(r.error().full_text());
        if (auto r = ops->rename_replace(temp, destination); !r) return failed(r.error().text);
        return {};
    }

    void remove_local(const std::string& name, const LocalMacro& file) {
        // The backup comes first; if it fails, both the file and its record stay and the next pass
        // can try again.
        if (auto backed = rotate_sync_backups(file.path); !backed) {
            line(fmt("{} 맞추지 못했습니다: {}", name, backed.error().full_text()));
            return;
        }
        std::error_code ec;
        // A file that is already gone leaves ec clear and counts as removed.
        std::filesystem::remove(file.path, ec);
        if (ec) {
            line(fmt("{} 맞추지 못했습니다: {}", name, ec.message()));
            return;
        }
        // Erased only after the file is gone. If the record went first and the removal failed, the
        // next pass would take the file for an edited one and upload it again.
        pass_.cloud_sent->erase(name);
        line(fmt("{} 은 웹에서 지워져 여기서도 치웠습니다 (백업 있음)", name));
    }

    SyncPass& pass_;
    std::optional<std::string> open_name_;
    std::optional<std::string> skip_name_;
    // item_step gets pointers into these vectors, so they must not change while items are being
    // handled.
    LocalByFold local_;
    std::map<std::string, std::vector<std::string>> web_by_fold_;  // web names by folded name
};

}  // namespace

bool valid_item_name(std::string_view name) {
    // ".tvr" alone has no stem: its copies and backups would not be macro files.
    if (name.size() <= 4 || !utf8_valid(name) || !ends_with_tvr(name)) return false;
    // Must follow the suffix check above, which guarantees the four bytes that short_name_form
    // cuts off.
    if (short_name_form(name)) return false;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char32_t cp = utf8_next(name, pos).value_or(0);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
        // The range test protects the cast: U+012F would otherwise shrink to 0x2F and be refused
        // as a slash.
        if (cp < 0x80 &&
            std::string_view("\\/:*?\"<>|").find(static_cast<char>(cp)) != std::string_view::npos)
            return false;
    }
    if (name.back() == ' ' || name.back() == '.') return false;
    return !reserved_device_name(name);
}

// Leaves room for the temporary name, which is the longest path a download creates. A name of 10
// units in a folder of 200 needs 200 + 1 + 10 + 20 = 231 and fits; in a folder of 229 it needs 260
// and does not. The 1 is the separator.
bool fits_windows_path(const std::filesystem::path& folder, std::string_view name) {
    const std::size_t name_units = utf16_units(name);
    if (name_units + kTempSuffixUnits > kMaxNameUnits) return false;
    const std::size_t folder_units = utf16_units(path_to_utf8(folder));
    return folder_units + 1 + name_units + kTempSuffixUnits <= kMaxPathUnits;
}

std::map<std::string, LocalMacro> scan_local_macros(const std::filesystem::path& folder) {
    std::map<std::string, LocalMacro> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    // A folder that cannot be opened gives the same empty map as one without macros.
    if (ec) return files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path& path = it->path();
        std::string name = file_name_utf8(path);
        if (!utf8_valid(name) || name == SETTINGS_ITEM_NAME || !ends_with_tvr(name) ||
            tvr::is_backup_name(name))
            continue;
        const auto kind = tvr::entry_kind(path);
        // Only regular files count; a directory named like a macro is passed over.
        if (!kind || *kind != tvr::EntryKind::regular) continue;
        std::error_code size_ec;
        const auto size = std::filesystem::file_size(path, size_ec);
        if (size_ec) continue;
        files.emplace(name, LocalMacro{name, path, size});
    }
    return files;
}

SyncOutcome sync_pass(const web::WebTarget& target, const SyncPassInput& input, CloudSentMap& cloud_sent,
                      CloudRevMap& cloud_rev, std::size_t* requests) {
    SyncPass pass;
    pass.target = &target;
    pass.token = input.token;
    pass.folder = input.folder;
    pass.cloud_sent = &cloud_sent;
    pass.cloud_rev = &cloud_rev;
    pass.cancel = input.cancel;
    const auto finish = [&](SyncOutcome outcome) {
        // The returns below go through here, so the caller gets the request count for a failed
        // pass too.
        if (requests) *requests = pass.requests;
        return outcome;
    };

    bool fallback = false;
    auto reply = vault_request(pass, "GET", "/api/sync");
    // Only a 404 leads to the second address; any other failure ends the pass.
    if (!reply && reply.error().status == 404) {
        fallback = true;
        reply = vault_request(pass, "GET", "/api/vault");
    }
    if (!reply) return finish(sync_outcome::Failed{reply.error().message});
    auto listing = read_listing(reply->body);
    if (!listing) return finish(sync_outcome::Failed{"서버 응답을 읽지 못했습니다."});

    std::map<std::string, Item> by_name;
    for (auto& item : listing->items) {
        // Entries from the second address all count as live, so a pass that uses it removes no
        // local file.
        if (fallback) item.deleted = false;
        // If a name is listed twice, the last entry counts.
        by_name.insert_or_assign(item.name, std::move(item));
    }
    const auto settings = by_name.find(std::string(SETTINGS_ITEM_NAME));
    sync_settings_item(pass, settings == by_name.end() ? nullptr : &settings->second,
                       LocalSettings{.payload = input.settings_payload,
                                     .known = input.settings_known,
                                     .synced = input.settings_synced ? &*input.settings_synced : nullptr});

    PassRunner runner(pass, input);
    // A cancel during the settings step skips the macro files, but what is already in pass.done is
    // still returned.
    if (!pass.cancelled) runner.run(by_name);
    return finish(std::move(pass.done));
}

}  // namespace tav::sync
