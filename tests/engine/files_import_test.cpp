// Opening macro files: the copy into the macro folder, the backup offer for an
// unreadable file, the newer-version notice, a fresh start of editing, and
// unsaved changes saved before anything is replaced.
#include <gtest/gtest.h>

#include "core/path.h"
#include "engine/files.h"
#include "engine/undo.h"
#include "engine_harness.h"
#include "tvr/macro_file.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

// Writes a macro file with one sample macro for each name. ASSERT_TRUE needs a function that
// returns void, and its failure leaves only this helper: the calling test is marked as failed but
// carries on.
void write_collection(const fs::path& path, std::vector<std::string> names, std::string version = "14.1.2",
                      Json settings = Json::object()) {
    tvr::MacroFile file;
    file.version = std::move(version);
    for (auto& n : names) file.macros.push_back(sample_macro(std::move(n)));
    file.settings = std::move(settings);
    // A key outside the known parts of the file, used to check that opening keeps what the program
    // does not recognise.
    file.extra = Json::parse(R"({"web_note":"kept"})");
    ASSERT_TRUE(tvr::write_macro_file(path, file, false));
}

// Adds two sibling folders, the macro folder and one outside it, because opening a file copies it
// or reads it in place depending on where it lies.
struct ImportHarness : EngineHarness {
    fs::path macro_dir = folder / "매크로";
    fs::path outside = folder / "바탕 화면";
    ImportHarness() {
        fs::create_directories(macro_dir);
        fs::create_directories(outside);
    }
};

TEST(ImportMacroFile, AFileFromOutsideIsCopiedInUnderAFreeNameAndBecomesCurrent) {
    ImportHarness h;
    write_collection(h.outside / path_from_utf8("업무.tvr"), {"가", "나"});
    // The name is already taken by different content, so the copy has to move to the (2) form and
    // leave this file untouched.
    write_file(h.macro_dir / path_from_utf8("업무.tvr"), "another file");
    h.engine.settings["macro_dir"] = "";
    h.engine.settings["run_key"] = "f9";
    h.engine.macros = {sample_macro("예전")};
    // Leaves one undo step behind. If opening did not clear it, an undo afterwards would bring the
    // previous file's macros into the new one.
    push_undo(h.engine, "매크로 삭제");

    ASSERT_EQ(import_macro_file(h.engine, h.outside / path_from_utf8("업무.tvr")), std::nullopt);

    const fs::path copy = h.macro_dir / path_from_utf8("업무 (2).tvr");
    // The copy is compared byte for byte: the file is copied as it stands, not read and written
    // anew.
    EXPECT_EQ(read_file(copy), read_file(h.outside / path_from_utf8("업무.tvr")));
    EXPECT_EQ(read_file(h.macro_dir / path_from_utf8("업무.tvr")), "another file");
    // From here on edits go to the copy, and the file outside is no longer involved.
    EXPECT_EQ(path_to_utf8(*h.engine.current_file), path_to_utf8(copy));
    ASSERT_EQ(h.engine.macros.size(), 2u);
    EXPECT_EQ(h.engine.macros[0].name, "가");
    EXPECT_EQ(h.engine.selected_macro, std::optional<std::size_t>(0));
    EXPECT_EQ(json_get_str(h.engine.settings, "run_key"), "ctrl+alt+1");  // no settings in the file: defaults
    EXPECT_EQ(json_get_str(h.engine.file_extras, "web_note"), "kept");
    EXPECT_TRUE(h.engine.undo_stack.empty());
    EXPECT_FALSE(undo_or_redo(h.engine, true));
    EXPECT_FALSE(h.engine.dirty);
    // The recent list names the copy, so reopening from it does not produce a further copy.
    EXPECT_EQ(file_name_utf8(h.engine.recent_files.at(0)), "업무 (2).tvr");
    ASSERT_FALSE(h.engine.run_log.empty());
    EXPECT_TRUE(h.engine.run_log.back().ends_with("불러옴: 업무 (2).tvr (만든 버전 v14.1.2)"));
    const auto toasts = h.take_events_of<app_event::Toast>();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, "웹에 저장되도록 가져왔습니다: 업무 (2).tvr");
    EXPECT_EQ(toasts[0].ms, 1800u);
}

TEST(ImportMacroFile, CopiesKeepTheExtensionOrGetTvr) {
    struct Case {
        std::string source;
        std::string copy;
    };
    // A dot at the start of a name does not begin an extension, so the third name gets .tvr added
    // just like the first. The .json name keeps its extension.
    for (const Case& c :
         std::vector<Case>{{"표본", "표본.tvr"}, {"표본.json", "표본.json"}, {".숨김", ".숨김.tvr"}}) {
        SCOPED_TRACE(c.source);
        ImportHarness h;
        write_collection(h.outside / path_from_utf8(c.source), {"가"});
        ASSERT_EQ(import_macro_file(h.engine, h.outside / path_from_utf8(c.source)), std::nullopt);
        EXPECT_EQ(file_name_utf8(*h.engine.current_file), c.copy);
        EXPECT_TRUE(fs::exists(h.macro_dir / path_from_utf8(c.copy)));
    }
}

TEST(ImportMacroFile, AFileInTheMacroFolderIsReadInPlaceWithoutAMessage) {
    ImportHarness h;
    write_collection(h.macro_dir / path_from_utf8("그대로.tvr"), {"가"});
    ASSERT_EQ(import_macro_file(h.engine, h.macro_dir / path_from_utf8("그대로.tvr")), std::nullopt);
    EXPECT_EQ(path_to_utf8(*h.engine.current_file), path_to_utf8(h.macro_dir / path_from_utf8("그대로.tvr")));
    EXPECT_TRUE(h.take_events_of<app_event::Toast>().empty());
    // Counting the folder's entries rules out a second copy under a different name.
    EXPECT_EQ(std::distance(fs::directory_iterator(h.macro_dir), fs::directory_iterator{}), 1);
}

TEST(ImportMacroFile, AFileFromAnotherPcKeepsThisPcsFolderAndUsageChoice) {
    ImportHarness h;
    const std::string mine = path_to_utf8(h.macro_dir);
    h.engine.settings["macro_dir"] = mine;
    h.engine.settings["telemetry"] = false;
    // Two of these settings belong to the other machine and must lose to the local values. The
    // pause key is an ordinary setting and must be taken over.
    write_collection(h.macro_dir / path_from_utf8("남의 것.tvr"), {"가"}, "14.1.2",
                     Json::parse(R"({"macro_dir":"D:\\다른 PC","telemetry":true,"pause_key":"f8"})"));
    ASSERT_EQ(import_macro_file(h.engine, h.macro_dir / path_from_utf8("남의 것.tvr")), std::nullopt);
    EXPECT_EQ(json_get_str(h.engine.settings, "macro_dir"), mine);
    EXPECT_EQ(json_get_bool(h.engine.settings, "telemetry"), false);
    EXPECT_EQ(json_get_str(h.engine.settings, "pause_key"), "f8");
}

TEST(ImportMacroFile, AnUnreadableFileWithBackupsOffersThemAndChangesNothingElse) {
    ImportHarness h;
    const fs::path broken = h.macro_dir / path_from_utf8("깨짐.tvr");
    // The first two bytes are those of gzip, so the file looks compressed and fails only when it
    // is unpacked.
    write_file(broken, "\x1F\x8B not really gzip");
    write_file(h.macro_dir / path_from_utf8("깨짐.bak1.tvr"), "old");
    // Number 2 is absent on purpose. The offer below speaks of two backups, so the search must not
    // stop at the first gap.
    write_file(h.macro_dir / path_from_utf8("깨짐.bak3.tvr"), "older");
    h.engine.macros = {sample_macro("지금")};
    // A target left from an earlier offer must be cleared, or the backups view could show the
    // backups of the wrong file.
    h.engine.backups_target = h.folder / "earlier.tvr";

    // No message is returned although the file did not open, because the question takes its place
    // and the user should not be told twice.
    ASSERT_EQ(import_macro_file(h.engine, broken), std::nullopt);

    EXPECT_EQ(h.engine.macros.at(0).name, "지금");
    EXPECT_FALSE(h.engine.current_file);
    EXPECT_FALSE(h.engine.backups_target);
    const auto asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].title, "파일을 읽을 수 없음");
    EXPECT_TRUE(asks[0].text.starts_with("깨짐.tvr 파일을 읽지 못했습니다.\n"));
    EXPECT_TRUE(
        asks[0].text.ends_with("\n\n백업 2개가 있습니다. ‘백업 선택’을 누른 뒤 되돌릴 버전을 고르세요."));
    EXPECT_EQ(asks[0].buttons, (std::vector<std::string>{"백업 선택", "취소"}));
    EXPECT_FALSE(asks[0].danger);

    // Cancelling does nothing; choosing opens the backups view on that file.
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Cancelled{});
    EXPECT_FALSE(h.engine.backups_target);
    // The first question is used up by its answer, so the file is opened again to get a second
    // one.
    ASSERT_EQ(import_macro_file(h.engine, broken), std::nullopt);
    const auto again = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(again.size(), 1u);
    answer_engine_question(h.engine, again[0].question_id, question_answer::Button{0});
    EXPECT_EQ(path_to_utf8(*h.engine.backups_target), path_to_utf8(broken));
    // The answer only sets the target and sends a command by name; opening the view is left to the
    // receiver of that event.
    const auto commands = h.take_events_of<app_event::RunCommand>();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].name, "backups");
}

TEST(ImportMacroFile, AnUnreadableFileWithoutBackupsIsRefused) {
    ImportHarness h;
    // An empty file counts as unreadable. As it has no backups there is nothing to offer, and the
    // failure comes back as a message instead of a question.
    write_file(h.macro_dir / path_from_utf8("빈 파일.tvr"), "");
    const auto message = import_macro_file(h.engine, h.macro_dir / path_from_utf8("빈 파일.tvr"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with(
        "매크로 파일을 열지 못했습니다. 파일이 이동했다면 새 위치에서 다시 선택하세요. 파일이 "
        "손상됐다면 정상 사본을 여세요.\n\n"));
    EXPECT_TRUE(h.take_events_of<app_event::Ask>().empty());
}

TEST(ImportMacroFile, AFileNamedAtStartThatCannotBeOpenedSaysWhy) {
    ImportHarness h;
    struct Case {
        const char* what;
        fs::path path;
    };
    write_file(h.outside / path_from_utf8("빈 파일.tvr"), "");
    const Case cases[] = {
        {"missing", h.outside / path_from_utf8("없는 파일.tvr")},
        {"empty, from outside the macro folder", h.outside / path_from_utf8("빈 파일.tvr")},
    };
    // As in the program, toasts have an overlay to go to; the window is not up yet.
    auto overlay = h.attach_overlay();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The harness is shared by the cases, so leftover events are drained first; otherwise the
        // count of one notice could include an earlier case's.
        h.take_events();
        // This call hands nothing back to the test, so the failure is looked for among the events.
        open_command_line_file(h.engine, c.path);
        const auto notices = h.take_events_of<app_event::Notice>();
        ASSERT_EQ(notices.size(), 1u) << "the window keeps the message until it is read";
        EXPECT_TRUE(notices.back().text.starts_with("매크로 파일을 열지 못했습니다.")) << notices.back().text;
        EXPECT_FALSE(h.engine.current_file);
    }
}

TEST(ImportMacroFile, AFileFromOutsideThatDoesNotReadIsNeverCopiedIn) {
    ImportHarness h;
    const fs::path whole = h.outside / path_from_utf8("업무.tvr");
    write_collection(whole, {"가", "나"});
    const std::string bytes = read_file(whole);
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"empty", ""},
        {"not a macro file", R"({"hello":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(whole, c.content);
        const auto message = import_macro_file(h.engine, whole);
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->starts_with("매크로 파일을 열지 못했습니다.")) << *message;
        // An empty folder shows that the reading comes before the copying, with no failed copy
        // left behind to clean up.
        EXPECT_TRUE(fs::is_empty(h.macro_dir));
        EXPECT_FALSE(h.engine.current_file);
        EXPECT_FALSE(h.engine.settings_known) << "defaults standing in for the file are not sent";
        EXPECT_TRUE(h.take_events_of<app_event::Toast>().empty());
    }
    // The same harness goes on with the flag still false from the failed opens, so this shows that
    // one good open sets it again.
    write_collection(whole, {"가"});
    ASSERT_EQ(import_macro_file(h.engine, whole), std::nullopt);
    EXPECT_TRUE(h.engine.settings_known);
}

TEST(ImportMacroFile, AFileFromANewerVersionOpensWithANotice) {
    struct Case {
        std::string version;
        bool notice;
    };
    for (const Case& c : std::vector<Case>{{"14.1.10", true},
                                           {"15", true},
                                           {"14.1.2.1", true},
                                           {"14.1.2", false},
                                           {"14.0.9", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.version);
        ImportHarness h;
        write_collection(h.macro_dir / path_from_utf8("버전.tvr"), {"가"}, c.version);
        ASSERT_EQ(import_macro_file(h.engine, h.macro_dir / path_from_utf8("버전.tvr")), std::nullopt);
        // The macros are loaded before the notice is answered. It only informs, and its single
        // button changes nothing.
        EXPECT_EQ(h.engine.macros.size(), 1u);
        const auto asks = h.take_events_of<app_event::Ask>();
        ASSERT_EQ(asks.size(), c.notice ? 1u : 0u);
        if (!c.notice) continue;
        EXPECT_EQ(asks[0].title, "버전 안내");
        EXPECT_EQ(asks[0].text,
                  "이 파일은 더 높은 버전(v" + c.version +
                      ")에서 만들어졌습니다.\n지금은 v14.1.2이라 모르는 동작은 무시될 수 있습니다.");
        EXPECT_EQ(asks[0].buttons, std::vector<std::string>{"확인"});
        answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
        EXPECT_EQ(h.engine.macros.size(), 1u);
    }
}

TEST(ImportMacroFile, UnsavedChangesAreSavedFirstAndAFailedSaveRefusesTheOpen) {
    ImportHarness h;
    write_collection(h.macro_dir / path_from_utf8("다음.tvr"), {"다음"});
    // No file is current yet, so the save has to choose a name itself; the edited macro turns up
    // under the default one checked below.
    h.engine.macros = {sample_macro("편집 중")};
    h.engine.dirty = true;
    ASSERT_EQ(import_macro_file(h.engine, h.macro_dir / path_from_utf8("다음.tvr")), std::nullopt);
    EXPECT_EQ(tvr::read_macro_file(h.macro_dir / path_from_utf8("내 매크로.tvr"))->macros.at(0).name,
              "편집 중");
    EXPECT_EQ(h.engine.macros.at(0).name, "다음");

    // The current file cannot be written (a folder took its place).
    h.engine.macros = {sample_macro("또 편집")};
    h.engine.dirty = true;
    // The file opened above is now the current one, so it is the target of the next save. Putting
    // a folder in its place makes that save fail.
    fs::remove(h.macro_dir / path_from_utf8("다음.tvr"));
    fs::create_directories(h.macro_dir / path_from_utf8("다음.tvr"));
    write_collection(h.macro_dir / path_from_utf8("셋째.tvr"), {"셋째"});
    const auto message = import_macro_file(h.engine, h.macro_dir / path_from_utf8("셋째.tvr"));
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with("매크로 파일을 저장하지 못했습니다."));
    // The save comes before the new file is read in, so when it fails the edits are still in
    // memory and still marked as unsaved.
    EXPECT_EQ(h.engine.macros.at(0).name, "또 편집");
    EXPECT_TRUE(h.engine.dirty);
}

TEST(ChangedSettingKeys, ListsOnlyTextsThatDifferInTheFixedOrder) {
    const Json current = Json::parse(R"({"run_key":"f9","pause_key":"f10","record_key":"f11"})");
    // The run key is equal and drops out, the record key is a number and not a text, and the last
    // key is not among the known ones. That leaves three of the six.
    const Json incoming = Json::parse(
        R"({"run_key":"f9","pause_key":"f12","record_key":5,"capture_key":"f7","turbo_key":"f10","other":"x"})");
    const auto lines = changed_setting_keys(incoming, current);
    ASSERT_EQ(lines.size(), 3u);
    // The lines come out as turbo, pause, capture, although the file has pause, capture, turbo:
    // the order is set by the function and not by the input.
    EXPECT_TRUE(lines[0].starts_with("연타 켜기/끄기: "));
    EXPECT_TRUE(lines[1].starts_with("일시정지/재개: "));
    EXPECT_NE(lines[1].find(" → "), std::string::npos);
    EXPECT_TRUE(lines[2].starts_with("좌표 캡처: "));
}

}  // namespace
}  // namespace tav::test
