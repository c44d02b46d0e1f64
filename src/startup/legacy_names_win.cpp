/*
 * Runs the migration against the real system: first the files, then the Run key, which is wrapped
 * in an adapter so that the platform-neutral logic can work on it.
 */
#include "core/known_folders.h"
#include "registry/registry_text.h"
#include "registry/registry_win.h"
#include "startup/legacy_names.h"

namespace tav::startup {

namespace {

// Borrows the key handle and does not close it, so it must not outlive the key's owner.
class RegistryRunValues final : public RunValueStore {
  public:
    explicit RegistryRunValues(HKEY key) : key_(key) {}
    std::expected<std::string, ReadFailure> read(std::string_view name) override {
        auto text = registry::query_registry_string(key_, name);
        if (text) return std::move(*text);
        // The distinction matters because migrate_run_value writes the current name only on
        // Missing; after any other failure it leaves both values alone.
        return std::unexpected(text.error() == registry::kErrorFileNotFound ? ReadFailure::Missing
                                                                            : ReadFailure::Other);
    }
    bool write(std::string_view name, std::string_view text) override {
        return registry::set_registry_string(key_, name, text).has_value();
    }
    bool remove(std::string_view name) override {
        return registry::delete_registry_value(key_, name).has_value();
    }

  private:
    HKEY key_;
};

}  // namespace

void migrate_legacy_names(const std::filesystem::path& data_dir) {
    migrate_legacy_files(data_dir, documents_folder());
    auto key = registry::open_run_key(KEY_READ | KEY_SET_VALUE);
    // The files have been handled by now, so a key that cannot be opened skips only the Run value.
    if (!key) return;
    RegistryRunValues values(key->get());
    migrate_run_value(values);
}

}  // namespace tav::startup
