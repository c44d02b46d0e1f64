#include "sync/sync_pass.h"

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
#include "tvr/file_ops.h"
#include "web/percent.h"

namespace tav::sync {

namespace {

// Windows' classic limit: 260 UTF-16 units with the terminating null, and 255 per name.
constexpr std::size_t kMaxPathUnits = 259;
constexpr std::size_t kMaxNameUnits = 255;
// What a download adds to a name: ".sync.", a process id of up to ten digits, ".tmp".
constexpr std::size_t kTempSuffixUnits = 20;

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
    std::string_view stem = name.substr(0, name.find('.'));
    // Trailing Unicode white space goes, as Windows drops it.
    for (;;) {
        std::size_t pos = 0;
        std::size_t last_start = std::string_view::npos;
        std::optional<char32_t> last;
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
        if (rest == "¹" || rest == "²" || rest == "³") return true;
    }
    return false;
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

class PassRunner {
  public:
    PassRunner(SyncPass& pass, const SyncPassInput& input) : pass_(pass) {
        if (input.open_file) {
            const std::string name = file_name_utf8(*input.open_file);
            if (!name.empty() && utf8_valid(name)) open_name_ = name;
        }
        if (input.dirty) skip_name_ = open_name_;
    }

    void run(const std::map<std::string, Item>& listing) {
        const auto local = scan_local_macros(pass_.folder);
        for (const auto& [name, file] : local) local_[fold_case(name)].push_back(file);

        std::set<std::string> names;
        for (const auto& [name, item] : listing) {
            if (name == SETTINGS_ITEM_NAME) continue;
            names.insert(name);
            web_by_fold_[fold_case(name)].push_back(name);
        }
        for (const auto& [name, file] : local) names.insert(name);

        // Names that differ only in letter case are one file on Windows: the first web
        // name of such a group is synced (the first local one when the web has none) and
        // every other name of the group is reported.
        std::map<std::string, std::string> chosen;
        for (const auto& name : names) {
            const std::string key = fold_case(name);
            const bool on_web = listing.contains(name);
            const auto it = chosen.find(key);
            if (it == chosen.end()) {
                chosen.emplace(key, name);
            } else if (on_web && !listing.contains(it->second)) {
                it->second = name;
            }
        }

        std::set<std::string> visited;
        for (const auto& name : names) {
            if (pass_.cancel && pass_.cancel->load()) {
                pass_.cancelled = true;
                return;
            }
            const std::string key = fold_case(name);
            const std::string& item = chosen.at(key);
            if (!visited.insert(key).second) continue;
            const LocalMacro* file = nullptr;
            if (const auto it = local_.find(key); it != local_.end()) file = &it->second.front();
            const auto entry = listing.find(item);
            item_step(item, file, entry == listing.end() ? nullptr : &entry->second);
            report_twins(key, item, file);
        }
    }

  private:
    void line(std::string text) { pass_.done.log_lines.push_back(std::move(text)); }

    void report_twins(const std::string& key, const std::string& item, const LocalMacro* file) {
        std::set<std::string> others;
        if (const auto it = web_by_fold_.find(key); it != web_by_fold_.end()) {
            for (const auto& name : it->second) {
                if (name != item) others.insert(name);
            }
        }
        if (const auto it = local_.find(key); it != local_.end()) {
            for (const auto& twin : it->second) {
                if (&twin != file && twin.name != item) others.insert(twin.name);
            }
        }
        for (const auto& name : others)
            line(fmt("{} 은 대소문자만 다른 {} 과 겹쳐 건너뜁니다", printable_text(name),
                     printable_text(item)));
    }

    void item_step(const std::string& name, const LocalMacro* file, const Item* entry) {
        if (same_path_ignore_case(skip_name_, name)) {
            line(fmt("{} 은 저장 안 한 변경이 있어 건너뜁니다", name));
            return;
        }
        if (!valid_item_name(name) || !fits_windows_path(pass_.folder, name)) {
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

        if (!file) {
            if (live) {
                download(name, nullptr, false);
            } else if (entry) {
                pass_.cloud_sent->erase(name);
            }
            return;
        }
        if (!entry) {
            upload(name, content, local_hash, known);
        } else if (entry->deleted) {
            if (sent == local_hash) {
                remove_local(name, *file);
            } else {
                upload(name, content, local_hash, entry->rev);
            }
        } else if (entry->hash == local_hash) {
            record_synced_item(pass_, name, local_hash, entry->rev);
        } else if (sent == local_hash) {
            download(name, file, false);
        } else {
            // Rows 8 to 11: the web copy did not change since the record (or the record
            // has only its revision, and it matches), else both sides changed.
            const bool web_unchanged = sent ? sent == entry->hash : known == entry->rev;
            if (web_unchanged) {
                upload(name, content, local_hash, entry->rev);
            } else {
                download(name, file, true);
            }
        }
    }

    void upload(const std::string& name, std::string_view content, const std::string& hash,
                std::optional<std::int64_t> rev) {
        if (pass_.done.daily_limit) return;
        upload_vault_item(pass_, name, content, hash, rev);
    }

    // A download replaces the file of the item; a web copy goes beside it.
    void download(const std::string& name, const LocalMacro* file, bool web_copy) {
        const std::string target =
            web_copy ? path_with_stem_suffix(path_from_utf8(name), WEB_COPY_SUFFIX) : name;
        if (same_path_ignore_case(skip_name_, target)) {
            line(fmt("{} 은 저장 안 한 변경이 있어 건너뜁니다", target));
            return;
        }
        if (web_copy && !fits_windows_path(pass_.folder, target)) {
            line(fmt("{} 은 파일 이름으로 사용할 수 없습니다.", target));
            return;
        }
        auto reply = vault_request(pass_, "GET", web::vault_item_path(name));
        if (!reply) {
            if (!pass_.cancelled) line(fmt("{} 을 가져오지 못했습니다: {}", name, reply.error().message));
            return;
        }
        std::filesystem::path destination = pass_.folder / path_from_utf8(target);
        if (!web_copy && file) {
            destination = file->path;
        } else if (const auto it = local_.find(fold_case(target)); it != local_.end()) {
            // The file exists under another letter case: Windows would write that one.
            destination = it->second.front().path;
        }
        if (auto written = write_download(destination, reply->body); !written) {
            line(fmt("{} 맞추지 못했습니다: {}", name, written.error()));
            return;
        }
        if (web_copy) {
            line(fmt("{} 이 양쪽에서 바뀌어 웹 것을 옆에 두었습니다", name));
        } else {
            record_synced_item(pass_, name, sha256_hex(reply->body), reply->rev);
            if (same_path_ignore_case(open_name_, name)) pass_.done.reopen = destination;
        }
        line(fmt("{} 을 가져왔습니다 (rev {})", target, reply->rev));
    }

    static std::expected<void, std::string> write_download(const std::filesystem::path& destination,
                                                           std::string_view body) {
        std::error_code ec;
        std::filesystem::create_directories(destination.parent_path(), ec);
        if (ec) return std::unexpected(ec.message());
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
            ops->close();
            ops->remove_quietly(temp);
            return std::unexpected(std::move(text));
        };
        if (auto r = ops->create_new(temp); !r) return failed(r.error().text);
        if (auto r = ops->write_all(body); !r) return failed(r.error().text);
        if (auto r = ops->flush_to_disk(); !r) return failed(r.error().text);
        ops->close();
        if (auto r = rotate_sync_backups(destination); !r) return failed(r.error().full_text());
        if (auto r = ops->rename_replace(temp, destination); !r) return failed(r.error().text);
        return {};
    }

    void remove_local(const std::string& name, const LocalMacro& file) {
        if (auto backed = rotate_sync_backups(file.path); !backed) {
            line(fmt("{} 맞추지 못했습니다: {}", name, backed.error().full_text()));
            return;
        }
        std::error_code ec;
        std::filesystem::remove(file.path, ec);
        if (ec) {
            line(fmt("{} 맞추지 못했습니다: {}", name, ec.message()));
            return;
        }
        pass_.cloud_sent->erase(name);
        line(fmt("{} 은 웹에서 지워져 여기서도 치웠습니다 (백업 있음)", name));
    }

    SyncPass& pass_;
    std::optional<std::string> open_name_;
    std::optional<std::string> skip_name_;
    LocalByFold local_;
    std::map<std::string, std::vector<std::string>> web_by_fold_;  // web names by folded name
};

}  // namespace

bool valid_item_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (!utf8_valid(name) || !ends_with_tvr(name)) return false;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const char32_t cp = utf8_next(name, pos).value_or(0);
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
        if (cp < 0x80 &&
            std::string_view("\\/:*?\"<>|").find(static_cast<char>(cp)) != std::string_view::npos)
            return false;
    }
    if (name.back() == ' ' || name.back() == '.') return false;
    return !reserved_device_name(name);
}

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
    if (ec) return files;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::filesystem::path& path = it->path();
        std::string name = file_name_utf8(path);
        if (!utf8_valid(name) || name == SETTINGS_ITEM_NAME || !ends_with_tvr(name)) continue;
        const auto kind = tvr::entry_kind(path);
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
        if (requests) *requests = pass.requests;
        return outcome;
    };

    bool fallback = false;
    auto reply = vault_request(pass, "GET", "/api/sync");
    if (!reply && reply.error().status == 404) {
        fallback = true;
        reply = vault_request(pass, "GET", "/api/vault");
    }
    if (!reply) return finish(sync_outcome::Failed{reply.error().message});
    auto listing = read_listing(reply->body);
    if (!listing) return finish(sync_outcome::Failed{"서버 응답을 읽지 못했습니다."});

    std::map<std::string, Item> by_name;
    for (auto& item : listing->items) {
        if (fallback) item.deleted = false;
        by_name.insert_or_assign(item.name, std::move(item));
    }
    const auto settings = by_name.find(std::string(SETTINGS_ITEM_NAME));
    sync_settings_item(pass, settings == by_name.end() ? nullptr : &settings->second, input.settings_payload);

    PassRunner runner(pass, input);
    if (!pass.cancelled) runner.run(by_name);
    return finish(std::move(pass.done));
}

}  // namespace tav::sync
