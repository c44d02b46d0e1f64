#include "startup/legacy_names.h"

#include <array>
#include <system_error>
#include <utility>

namespace tav::startup {

namespace {

// Anything whose information cannot be read counts as missing, as a rename over it
// is then the only way to give the user's data its current name.
bool missing(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(path, ec);
    return ec || !std::filesystem::exists(status);
}

void rename_when_free(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!missing(to)) return;
    std::error_code ignored;
    std::filesystem::rename(from, to, ignored);
}

}  // namespace

void migrate_legacy_files(const std::filesystem::path& data_dir,
                          const std::optional<std::filesystem::path>& documents) {
    constexpr std::array<std::pair<const char*, const char*>, 3> files{{
        {"vestoria_state.json", "tavrune_state.json"},
        {"vestoria.log", "tavrune.log"},
        {"vestoria_snippets.json", "tavrune_snippets.json"},
    }};
    for (const auto& [earlier, current] : files) rename_when_free(data_dir / earlier, data_dir / current);
    if (documents) rename_when_free(*documents / "Vestoria", *documents / "tavrune");
}

void migrate_run_value(RunValueStore& run_key) {
    const auto earlier = run_key.read("Vestoria");
    if (!earlier) return;
    const auto current = run_key.read("tavrune");
    if (current) {
        run_key.remove("Vestoria");
    } else if (current.error() == RunValueStore::ReadFailure::Missing) {
        if (run_key.write("tavrune", *earlier)) run_key.remove("Vestoria");
    }
}

}  // namespace tav::startup
