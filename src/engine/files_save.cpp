#include <chrono>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <utility>

#include "core/known_folders.h"
#include "core/path.h"
#include "core/text.h"
#include "core/unicode_case.h"
#include "core/utf8.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/files_internal.h"
#include "engine/state_io.h"
#include "engine/status.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"
#include "tvr/macro_file.h"

namespace tav {

namespace {

constexpr std::size_t kRecentLimit = 5;
constexpr std::string_view kMacroExtension = ".tvr";
constexpr std::string_view kSaveFailed =
    "매크로 파일을 저장하지 못했습니다. 파일을 연 다른 프로그램을 닫거나, ‘다른 이름으로 저장’에서 쓰기 "
    "가능한 폴더를 "
    "선택하세요.\n\n{}";

bool create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return false;
    // create_directories reports success for a path that already names a
    // file on some libraries; a file is no folder to save into.
    return std::filesystem::is_directory(folder, ec);
}

// The target of a save-as inside the macro folder: the path as given when it
// lies there; else its file name in the macro folder, and a free name when
// that would overwrite some other file than the one being edited.
Result<std::filesystem::path> save_target(const Engine& engine, const std::filesystem::path& asked,
                                          bool& renamed) {
    renamed = false;
    const std::filesystem::path folder = macro_folder(engine);
    if (same_path(asked.parent_path(), folder)) return asked;
    std::filesystem::path name = asked.filename();
    if (name.empty()) name = path_from_utf8(kDefaultMacroFileName);
    std::filesystem::path target = folder / name;
    if (const auto kind = tvr::entry_kind(target); !kind && kind.error().not_found) return target;
    if (engine.current_file && same_path(*engine.current_file, target)) return target;
    const std::string stem = path_to_utf8(name.stem());
    const std::string extension = path_to_utf8(name.extension());
    auto free = tvr::unique_file_path(folder, stem, extension);
    if (!free) return std::unexpected(free.error());
    renamed = true;
    return *free;
}

}  // namespace

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    // Letter by letter through the one-to-one upper case, as Windows compares names.
    std::size_t ia = 0;
    std::size_t ib = 0;
    while (ia < a.size() && ib < b.size()) {
        const std::optional<char32_t> ca = utf8_next(a, ia);
        const std::optional<char32_t> cb = utf8_next(b, ib);
        if (!ca || !cb) return false;
        if (*ca != *cb && simple_upper_case(*ca) != simple_upper_case(*cb)) return false;
    }
    return ia == a.size() && ib == b.size();
}

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Component by component, ignoring case as Windows does (a folder typed
    // in another case is the same folder); a trailing separator adds no
    // component.
    auto ia = a.begin();
    auto ib = b.begin();
    const auto skip_empty = [](auto& it, const auto& end) {
        while (it != end && it->empty()) ++it;
    };
    for (;;) {
        skip_empty(ia, a.end());
        skip_empty(ib, b.end());
        if (ia == a.end() || ib == b.end()) return ia == a.end() && ib == b.end();
        if (*ia != *ib && !same_name_ignoring_case(path_to_utf8(*ia), path_to_utf8(*ib))) return false;
        ++ia;
        ++ib;
    }
}

bool names_regular_file(const std::filesystem::path& path) {
    const auto kind = tvr::entry_kind(path);
    return kind && *kind == tvr::EntryKind::regular;
}

std::filesystem::path choose_macro_folder(std::string_view macro_dir, const std::filesystem::path& data_dir,
                                          const std::optional<std::filesystem::path>& documents) {
    const std::string_view chosen = trim_unicode(macro_dir);
    const std::filesystem::path candidate =
        chosen.empty() ? data_dir / path_from_utf8("매크로") : path_from_utf8(chosen);
    if (create_folder(candidate)) return candidate;
    if (documents) {
        const std::filesystem::path under_documents = *documents / "tavrune";
        if (create_folder(under_documents)) return under_documents;
    }
    return data_dir;
}

std::filesystem::path macro_folder(const Engine& engine) {
    return choose_macro_folder(json_get_str(engine.settings, "macro_dir"), engine.data_dir,
                               documents_folder());
}

void remember_recent_file(Engine& engine, const std::filesystem::path& path) {
    std::erase_if(engine.recent_files, [&](const std::filesystem::path& entry) {
        return same_path(entry, path) || !names_regular_file(entry);
    });
    engine.recent_files.insert(engine.recent_files.begin(), path);
    if (engine.recent_files.size() > kRecentLimit) engine.recent_files.resize(kRecentLimit);
}

std::optional<std::string> save_macros(Engine& engine) {
    std::filesystem::path target;
    if (engine.current_file) {
        target = *engine.current_file;
    } else if (engine.macros.empty()) {
        engine.dirty = false;
        return std::nullopt;
    } else {
        auto free = tvr::unique_file_path(macro_folder(engine), "내 매크로", kMacroExtension);
        if (!free) return fmt(kSaveFailed, free.error().full_text());
        target = std::move(*free);
    }
    return save_macros_as(engine, target);
}

std::optional<std::string> save_macros_as(Engine& engine, const std::filesystem::path& path) {
    bool renamed = false;
    auto target = save_target(engine, path, renamed);
    if (!target) return fmt(kSaveFailed, target.error().full_text());

    tvr::MacroFile file{
        .version = std::string(kProgramVersion),
        .macros = engine.macros,
        .settings = portable_settings(engine.settings),
        .extra = engine.file_extras.is_object() ? engine.file_extras : Json::object(),
    };
    if (auto written = tvr::write_macro_file(*target, file, true); !written) {
        return fmt(kSaveFailed, written.error().message);
    }

    engine.current_file = *target;
    engine.backups_target.reset();
    remember_recent_file(engine, *target);
    engine.dirty = false;
    engine.current_file_synced = false;
    save_state(engine);
    set_status_text(engine, fmt("저장됨: {}", display_file_name(*target)));
    if (renamed) {
        // The asked name was taken in the macro folder by another file, which
        // stays as it was; the user must learn where the macros went.
        show_toast(
            engine,
            fmt("같은 이름의 파일이 있어 매크로 폴더에 {} 로 저장했습니다", display_file_name(*target)),
            2500);
    }
    if (!engine.cloud.token.empty()) engine.next_sync_at = engine.now() + std::chrono::seconds(2);
    notify(engine, app_event::Refresh{});
    return std::nullopt;
}

}  // namespace tav
