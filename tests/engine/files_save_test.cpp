// The macro folder and its fallbacks, saving and saving under another name,
// the recent list, and this PC's macro folder kept in the state file.
#include <gtest/gtest.h>

#include "core/path.h"
#include "engine/files.h"
#include "engine/files_internal.h"
#include "engine/setting_changes.h"
#include "engine/state_io.h"
#include "engine_harness.h"
#include "tvr/atomic_write.h"
#include "tvr/macro_file.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_of(const std::vector<fs::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(file_name_utf8(p));
    return out;
}

// Runs choose_macro_folder through its order of candidates: the typed setting, tavrune under
// Documents, then the data folder itself. An empty setting is a case of its own and gives 매크로
// under the data folder, not Documents.
TEST(MacroFolder, ChoosesTheSettingThenTheDefaultThenDocumentsThenTheDataFolder) {
    EngineTempFolder temp;
    const fs::path data = temp / "데이터";
    fs::create_directories(data);
    const fs::path documents = temp / "옮긴 문서";
    fs::create_directories(documents);
    // A file where a folder is wanted: that folder cannot be created.
    write_file(temp / "막힌 곳", "x");
    const fs::path blocked = temp / "막힌 곳" / path_from_utf8("매크로들");

    struct Case {
        std::string label;
        std::string macro_dir;
        std::optional<fs::path> documents;
        fs::path data_dir;
        fs::path expected;
    };
    // With the setting blocked, Documents wins; with Documents absent, or itself a plain file, the
    // bare data folder is left, without a 매크로 folder inside it. The second row pads the setting
    // with spaces and a tab, which must not end up in the folder name.
    const std::vector<Case> cases = {
        {"default under the data folder", "", documents, data, data / path_from_utf8("매크로")},
        {"the setting, trimmed", "  " + path_to_utf8(temp / "내 폴더") + " \t", documents, data,
         temp / "내 폴더"},
        {"setting cannot be created", path_to_utf8(blocked), documents, data,
         documents / path_from_utf8("tavrune")},
        {"no Documents folder either", path_to_utf8(blocked), std::nullopt, data, data},
        {"Documents blocked too", path_to_utf8(blocked), temp / "막힌 곳", data, data},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path chosen = choose_macro_folder(c.macro_dir, c.data_dir, c.documents);
        EXPECT_EQ(path_to_utf8(chosen), path_to_utf8(c.expected));
        // The call must leave the folder in place, not just name it: the test itself never creates
        // 매크로, 내 폴더 or tavrune.
        EXPECT_TRUE(fs::is_directory(chosen));
    }
}

// "Inside the macro folder" is decided as Windows decides it: a folder typed
// in another case is the same folder, and a file there is not copied again.
TEST(SamePath, ComparesComponentsIgnoringCaseAsWindowsDoes) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // The last three rows guard against a plain prefix comparison: C:/a/b begins with C:/a and is
    // still another folder. A trailing slash, by contrast, adds nothing that counts. The Ö and Ǆ
    // rows need Unicode case mapping, since folding ASCII letters alone would leave them unequal.
    const Case cases[] = {
        {"C:/Users/Kim/Documents/tavrune", "c:/users/kim/documents/TAVRUNE", true},
        {"C:/Users/Kim/Documents/tavrune/", "C:/Users/Kim/Documents/tavrune", true},
        {"D:/Ölçü/매크로", "D:/öLÇÜ/매크로", true},
        {"D:/Ǆ", "D:/ǆ", true},
        {"D:/straße", "D:/STRASSE", false},  // no one-to-one upper case: not the same name
        {"C:/Users/Kim/tavrune", "C:/Users/Kim/tavrune2", false},
        {"C:/Users/Kim/tavrune", "C:/Users/Lee/tavrune", false},
        {"C:/a/b", "C:/a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_path(path_from_utf8(c.a), path_from_utf8(c.b)), c.same) << c.a << " / " << c.b;
    }
}

// No file is open at the start, so the save has to pick a name itself. 내 매크로.tvr is taken, which
// makes it 내 매크로 (2).tvr, and from then on that file is the current one.
TEST(SaveMacros, FirstSaveWritesTheDefaultFileIntoTheMacroFolderAndFindsAFreeName) {
    EngineHarness h;
    const fs::path folder = h.folder / "매크로";
    fs::create_directories(folder);
    write_file(folder / path_from_utf8("내 매크로.tvr"), "someone else's");
    h.engine.macros = {sample_macro("첫째")};
    h.engine.dirty = true;

    ASSERT_EQ(save_macros(h.engine), std::nullopt);

    const fs::path expected = folder / path_from_utf8("내 매크로 (2).tvr");
    ASSERT_TRUE(h.engine.current_file);
    EXPECT_EQ(path_to_utf8(*h.engine.current_file), path_to_utf8(expected));
    EXPECT_EQ(read_file(folder / path_from_utf8("내 매크로.tvr")), "someone else's");
    auto back = tvr::read_macro_file(expected);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->version, "14.1.2");
    ASSERT_EQ(back->macros.size(), 1u);
    EXPECT_EQ(back->macros[0].name, "첫째");
    // Settings are written into the macro file, but telemetry must not be among them, so a file
    // handed on does not carry this PC's choice.
    EXPECT_FALSE(json_find(back->settings, "telemetry"));
    EXPECT_FALSE(h.engine.dirty);
    EXPECT_EQ(h.engine.status_text, "저장됨: 내 매크로 (2).tvr");
    EXPECT_EQ(names_of(h.engine.recent_files), std::vector<std::string>{"내 매크로 (2).tvr"});

    // The state file names the current file and the recent list.
    const std::string state = read_file(h.folder / "tavrune_state.json");
    EXPECT_NE(state.find("내 매크로 (2).tvr"), std::string::npos);

    // The next save overwrites the same file and keeps a backup.
    h.engine.macros.push_back(sample_macro("둘째"));
    ASSERT_EQ(save_macros(h.engine), std::nullopt);
    EXPECT_TRUE(fs::exists(folder / path_from_utf8("내 매크로 (2).bak1.tvr")));
    EXPECT_EQ(tvr::read_macro_file(expected)->macros.size(), 2u);
}

TEST(SaveMacros, NeitherMacrosNorAFileWritesNothing) {
    // A new PC whose settings came from the web: an empty file saved now would take
    // a free name beside the account's own file and travel to every other PC.
    EngineHarness h;
    const fs::path folder = h.folder / "매크로";
    fs::create_directories(folder);
    h.engine.settings["theme"] = "light";
    // Set so that the last check means something: the save clears the flag even though it wrote no
    // file.
    h.engine.dirty = true;
    ASSERT_EQ(save_macros(h.engine), std::nullopt);
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_FALSE(h.engine.current_file);
    EXPECT_FALSE(h.engine.dirty);
}

// Only the file name of the chosen path is used; its folder is swapped for the macro folder. The
// current file then points at the place really written, not at the path passed in.
TEST(SaveMacrosAs, APathInAnotherFolderIsWrittenIntoTheMacroFolder) {
    EngineHarness h;
    const fs::path folder = h.folder / "매크로";
    fs::create_directories(h.folder / "바탕 화면");
    h.engine.macros = {sample_macro("하나")};

    ASSERT_EQ(save_macros_as(h.engine, h.folder / "바탕 화면" / path_from_utf8("업무.tvr")), std::nullopt);

    EXPECT_FALSE(fs::exists(h.folder / "바탕 화면" / path_from_utf8("업무.tvr")));
    EXPECT_TRUE(fs::exists(folder / path_from_utf8("업무.tvr")));
    EXPECT_EQ(path_to_utf8(*h.engine.current_file), path_to_utf8(folder / path_from_utf8("업무.tvr")));
    h.take_events();

    // Saving the same name again from elsewhere is the current file: replaced
    // in place, with a backup.
    ASSERT_EQ(save_macros_as(h.engine, h.folder / "바탕 화면" / path_from_utf8("업무.tvr")), std::nullopt);
    EXPECT_TRUE(fs::exists(folder / path_from_utf8("업무.bak1.tvr")));
    EXPECT_FALSE(fs::exists(folder / path_from_utf8("업무 (2).tvr")));
}

// Here the name in the macro folder belongs to a file this engine never opened, so the redirected
// save must step aside to a (2) name and make no backup of the other file.
TEST(SaveMacrosAs, ARedirectNeverOverwritesAnotherFileOfTheSameName) {
    EngineHarness h;
    const fs::path folder = h.folder / "매크로";
    fs::create_directories(folder);
    fs::create_directories(h.folder / "USB");
    write_file(folder / path_from_utf8("공용.tvr"), "another collection");
    h.engine.macros = {sample_macro("하나")};

    ASSERT_EQ(save_macros_as(h.engine, h.folder / "USB" / path_from_utf8("공용.tvr")), std::nullopt);

    EXPECT_EQ(read_file(folder / path_from_utf8("공용.tvr")), "another collection");
    EXPECT_FALSE(fs::exists(folder / path_from_utf8("공용.bak1.tvr")));
    EXPECT_EQ(path_to_utf8(*h.engine.current_file), path_to_utf8(folder / path_from_utf8("공용 (2).tvr")));
    EXPECT_EQ(tvr::read_macro_file(folder / path_from_utf8("공용 (2).tvr"))->macros[0].name, "하나");
    // The name differs from the one asked for, so one toast has to tell the user what the file is
    // called now.
    const auto toasts = h.take_events_of<app_event::Toast>();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_NE(toasts[0].text.find("공용 (2).tvr"), std::string::npos);
}

TEST(SaveMacrosAs, AFailedWriteChangesNothing) {
    EngineHarness h;
    const fs::path folder = h.folder / "매크로";
    fs::create_directories(folder / path_from_utf8("폴더.tvr"));  // a folder where the file should go
    const fs::path old_file = folder / path_from_utf8("예전.tvr");
    h.engine.macros = {sample_macro("하나")};
    // A save that succeeds comes first, to give current_file and the recent list values the failed
    // one could damage. It also clears dirty, which is why the flag is set again afterwards.
    ASSERT_EQ(save_macros_as(h.engine, old_file), std::nullopt);
    h.engine.dirty = true;
    const auto recent = h.engine.recent_files;

    // The target already lies in the macro folder, so nothing is redirected and the write runs
    // into the directory itself.
    const auto error = save_macros_as(h.engine, folder / path_from_utf8("폴더.tvr"));

    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with(
        "매크로 파일을 저장하지 못했습니다. 파일을 연 다른 프로그램을 닫거나, ‘다른 이름으로 "
        "저장’에서 쓰기 가능한 폴더를 선택하세요.\n\n"))
        << *error;
    EXPECT_EQ(path_to_utf8(*h.engine.current_file), path_to_utf8(old_file));
    EXPECT_EQ(h.engine.recent_files, recent);
    EXPECT_TRUE(h.engine.dirty);
}

TEST(SaveMacrosAs, SchedulesTheSyncOnlyWhileSignedIn) {
    for (const bool signed_in : {false, true}) {
        SCOPED_TRACE(signed_in);
        EngineHarness h;
        if (signed_in) h.engine.cloud = Cloud{"a@b.c", "토큰"};
        h.engine.macros = {sample_macro("첫째")};
        // Without an account the schedule must stay at precisely this value; with one, the save
        // sets it to two seconds after the fake clock's present time.
        const Instant before = h.engine.next_sync_at;
        ASSERT_EQ(save_macros(h.engine), std::nullopt);
        EXPECT_EQ(h.engine.next_sync_at, signed_in ? h.platform->now() + 2s : before);
    }
}

TEST(RecentFiles, NewestFirstNoDuplicatesAtMostFiveAndGoneFilesDropped) {
    EngineHarness h;
    const fs::path folder = h.folder / "매크로";
    fs::create_directories(folder);
    std::vector<fs::path> files;
    for (int i = 1; i <= 6; ++i) {
        files.push_back(folder / path_from_utf8("파일" + std::to_string(i) + ".tvr"));
        write_file(files.back(), "x");
    }
    // Remembering files 1 to 5 in turn leaves 5, 4, 3, 2, 1. Index 1 is file 2, already listed, so
    // it moves to the front instead of appearing twice: 2, 5, 4, 3, 1.
    for (int i = 0; i < 5; ++i) remember_recent_file(h.engine, files[static_cast<std::size_t>(i)]);
    remember_recent_file(h.engine, files[1]);
    EXPECT_EQ(names_of(h.engine.recent_files),
              (std::vector<std::string>{"파일2.tvr", "파일5.tvr", "파일4.tvr", "파일3.tvr", "파일1.tvr"}));

    // A sixth file goes in front, and the oldest entry, file 1, drops off the end to keep five.
    remember_recent_file(h.engine, files[5]);
    EXPECT_EQ(names_of(h.engine.recent_files),
              (std::vector<std::string>{"파일6.tvr", "파일2.tvr", "파일5.tvr", "파일4.tvr", "파일3.tvr"}));

    // Files 5 and 4 disappear from disk. Remembering file 1 then drops them as it adds the new
    // entry: 6, 2, 5, 4, 3 becomes 1, 6, 2, 3.
    fs::remove(files[4]);
    fs::remove(files[3]);
    remember_recent_file(h.engine, files[0]);
    EXPECT_EQ(names_of(h.engine.recent_files),
              (std::vector<std::string>{"파일1.tvr", "파일6.tvr", "파일2.tvr", "파일3.tvr"}));
}

// Two harnesses stand for two starts of the program on one PC; the second learns of the folder and
// the file only through the first one's state file.
TEST(MacroFolderSetting, IsKeptInTheStateFileAndComesBackBeforeTheLastFileOpens) {
    EngineHarness first;
    const fs::path chosen = first.folder / "내 매크로 폴더";
    ASSERT_TRUE(apply_setting(first.engine, "macro_dir", Json(path_to_utf8(chosen))));
    first.engine.macros = {sample_macro("첫째")};
    ASSERT_EQ(save_macros(first.engine), std::nullopt);
    const fs::path saved = *first.engine.current_file;
    EXPECT_EQ(path_to_utf8(saved.parent_path()), path_to_utf8(chosen));

    // The next start on this PC: the state file brings the folder back, and
    // opening the last file (in that folder) does not copy it anywhere.
    StateLoad load = load_state_file(first.folder / "tavrune_state.json");
    ASSERT_EQ(load.outcome, StateLoad::Outcome::loaded) << load.detail;
    EngineHarness next;
    // Puts the real import behind the hook, so the last file is opened for real and a copy made on
    // the way would land on disk.
    next.engine.ops.import_macro_file = [](Engine& e, const fs::path& p) { return import_macro_file(e, p); };
    apply_state_file(next.engine, std::move(load.state));

    EXPECT_EQ(json_get_str(next.engine.settings, "macro_dir"), path_to_utf8(chosen));
    ASSERT_TRUE(next.engine.current_file);
    EXPECT_EQ(path_to_utf8(*next.engine.current_file), path_to_utf8(saved));
    // One entry means the saved file alone: neither a copy beside it nor a backup.
    EXPECT_EQ(std::distance(fs::directory_iterator(chosen), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace tav::test
