#pragma once
// Takes over the earlier product's names at every normal start: three data files, its
// folder in Documents and its start-with-Windows value. Never overwrites: a current
// name that exists wins. Main thread, before the arguments are read.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tav::startup {

// The values of the start-with-Windows key, as the migration reads and changes them.
class RunValueStore {
  public:
    enum class ReadFailure { Missing, Other };
    virtual ~RunValueStore() = default;
    virtual std::expected<std::string, ReadFailure> read(std::string_view name) = 0;
    virtual bool write(std::string_view name, std::string_view text) = 0;
    virtual bool remove(std::string_view name) = 0;
};

// The three files in the data folder, and "Vestoria" to "tavrune" in the Documents
// folder when it is known. Failures are ignored.
void migrate_legacy_files(const std::filesystem::path& data_dir,
                          const std::optional<std::filesystem::path>& documents);

// "Vestoria" to "tavrune" in the Run key: moved when "tavrune" is missing, deleted when
// "tavrune" exists, both left when "tavrune" cannot be read.
void migrate_run_value(RunValueStore& run_key);

// Both, with the user's Documents folder and the real Run key (Windows only).
void migrate_legacy_names(const std::filesystem::path& data_dir);

}  // namespace tav::startup
