/*
 * Checks how files, a documents folder and a run value kept under an earlier name are carried over
 * to the current one. The file tests build real folders in a temporary directory, call
 * migrate_legacy_files and read the disk back. The run value test does the same with an in-memory
 * store in place of the system's. Both follow one rule: whatever already stands under the current
 * name is kept, and the earlier entry moves only into a free place.
 */
#include "startup/legacy_names.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_harness.h"

namespace tav::startup {
namespace {

namespace fs = std::filesystem;

TEST(LegacyNames, EachEarlierFileTakesItsCurrentNameOnlyWhenThatIsFree) {
    test::EngineTempFolder dir;
    const fs::path data = dir / "데이터";
    const fs::path documents = dir / "문서";
    fs::create_directories(data);
    fs::create_directories(documents / "Vestoria");
    test::write_file(documents / "Vestoria" / "내 매크로.tvr", "macros");
    test::write_file(data / "vestoria_state.json", "old state");
    test::write_file(data / "tavrune_state.json", "new state");
    test::write_file(data / "vestoria.log", "old log");
    test::write_file(data / "vestoria_snippets.json", "old snippets");

    migrate_legacy_files(data, documents);

    // Both state files exist before the call, so this pair tests the conflict: neither content may
    // be overwritten or deleted. The log and the snippets have no current counterpart and
    // therefore move.
    EXPECT_EQ(test::read_file(data / "tavrune_state.json"), "new state") << "the current name wins";
    EXPECT_EQ(test::read_file(data / "vestoria_state.json"), "old state") << "and the earlier file stays";
    EXPECT_EQ(test::read_file(data / "tavrune.log"), "old log");
    EXPECT_FALSE(fs::exists(data / "vestoria.log"));
    EXPECT_EQ(test::read_file(data / "tavrune_snippets.json"), "old snippets");
    EXPECT_EQ(test::read_file(documents / "tavrune" / "내 매크로.tvr"), "macros");
    // The folder must be gone as well as its macro file being readable under the new name, so a
    // copy that left the earlier folder behind would fail here.
    EXPECT_FALSE(fs::exists(documents / "Vestoria"));

    // A later start finds nothing to do.
    migrate_legacy_files(data, documents);
    EXPECT_EQ(test::read_file(data / "tavrune.log"), "old log");
    EXPECT_TRUE(fs::is_directory(documents / "tavrune"));
}

TEST(LegacyNames, AnExistingCurrentFolderOrNoDocumentsLeavesTheEarlierFolder) {
    test::EngineTempFolder dir;
    fs::create_directories(dir / "Vestoria");
    fs::create_directories(dir / "tavrune");
    // The data folder does not exist, which must not stop the call. Both document folders do
    // exist, so the earlier one has no free name to move to.
    migrate_legacy_files(dir / "없는 데이터", dir.path());
    EXPECT_TRUE(fs::is_directory(dir / "Vestoria"));
    // With the current folder removed the name is free again, so the missing documents path is the
    // sole reason left for the earlier folder to stay.
    fs::remove(dir / "tavrune");
    migrate_legacy_files(dir / "없는 데이터", std::nullopt);
    EXPECT_TRUE(fs::is_directory(dir / "Vestoria"));
}

class FakeRunValues final : public RunValueStore {
  public:
    std::map<std::string, std::string> values;
    std::set<std::string> unreadable;
    bool writes_fail = false;
    std::vector<std::string> calls;

    std::expected<std::string, ReadFailure> read(std::string_view name) override {
        calls.push_back("read " + std::string(name));
        // Tested before the lookup, so a value that exists but cannot be read gives Other and not
        // Missing. The "current unreadable" case depends on this: taking that failure for a free
        // name would overwrite the user's value.
        if (unreadable.contains(std::string(name))) return std::unexpected(ReadFailure::Other);
        const auto it = values.find(std::string(name));
        if (it == values.end()) return std::unexpected(ReadFailure::Missing);
        return it->second;
    }
    bool write(std::string_view name, std::string_view text) override {
        calls.push_back("write " + std::string(name));
        // A refused write leaves the map as it was. The "write refused" case then shows that the
        // earlier value is removed only after the new one has been stored.
        if (writes_fail) return false;
        values[std::string(name)] = text;
        return true;
    }
    bool remove(std::string_view name) override {
        calls.push_back("remove " + std::string(name));
        return values.erase(std::string(name)) > 0;
    }
};

TEST(LegacyNames, TheRunValueMovesOnlyWhereTheCurrentOneIsMissing) {
    using Values = std::map<std::string, std::string>;
    const std::string old_cmd = "\"C:\\Vestoria\\vestoria.exe\" --tray";
    struct Case {
        std::string label;
        Values before;
        std::set<std::string> unreadable;
        bool writes_fail;
        Values after;
    };
    // With both values present the earlier one is deleted and "mine" stays, unlike the files
    // above, where both remain.
    const std::vector<Case> cases = {
        {"only the earlier value", {{"Vestoria", old_cmd}}, {}, false, {{"tavrune", old_cmd}}},
        {"both", {{"Vestoria", old_cmd}, {"tavrune", "mine"}}, {}, false, {{"tavrune", "mine"}}},
        {"neither", {}, {}, false, {}},
        {"only the current", {{"tavrune", "mine"}}, {}, false, {{"tavrune", "mine"}}},
        {"earlier not text", {{"Vestoria", "x"}}, {"Vestoria"}, false, {{"Vestoria", "x"}}},
        {"current unreadable",
         {{"Vestoria", old_cmd}, {"tavrune", "n"}},
         {"tavrune"},
         false,
         {{"Vestoria", old_cmd}, {"tavrune", "n"}}},
        {"write refused", {{"Vestoria", old_cmd}}, {}, true, {{"Vestoria", old_cmd}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeRunValues store;
        store.values = c.before;
        store.unreadable = c.unreadable;
        store.writes_fail = c.writes_fail;
        migrate_run_value(store);
        // Comparing the whole map catches a lost value as well as a leftover one.
        EXPECT_EQ(store.values, c.after);
    }
}

}  // namespace
}  // namespace tav::startup
