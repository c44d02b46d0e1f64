/*
 * Stores the user's snippets on disk and in the engine, and lists their names.
 */
#include <utility>

#include "core/path.h"
#include "core/text.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/start.h"
#include "tvr/atomic_write.h"

namespace tav {

// The file is written first and the engine's map replaced only on success, so after a failed write
// the engine still holds the previous snippets. The result is the error text, or empty on success.
std::optional<std::string> save_snippets(Engine& engine, SnippetMap snippets) {
    const std::filesystem::path file = engine.data_dir / path_from_utf8(kSnippetsFileName);
    if (auto written = tvr::write_file_atomic(file, snippets_file_text(snippets)); !written) {
        const std::string inner =
            fmt("{} 파일을 저장하지 못했습니다. {}", kSnippetsFileName, written.error().message);
        return fmt(kSnippetsSaveFailed, inner);
    }
    engine.snippets = std::move(snippets);
    notify(engine, app_event::Refresh{});
    return std::nullopt;
}

// Names come in the map's own iteration order.
std::vector<std::string> list_snippet_names(const Engine& engine) {
    std::vector<std::string> names;
    names.reserve(engine.snippets.size());
    for (const auto& [name, steps] : engine.snippets) names.push_back(name);
    return names;
}

}  // namespace tav
