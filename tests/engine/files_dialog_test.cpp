// The outcomes of the window's file dialogs: table results as CSV, macro
// export and import, settings export and import with its question, and the
// snippets file.
#include <gtest/gtest.h>

#include "core/path.h"
#include "engine/files.h"
#include "engine/start.h"
#include "engine/undo.h"
#include "engine_harness.h"
#include "tvr/macro_file.h"

namespace tav::test {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte order mark. The CSV export must begin with it, and the snippets and settings
// readers must accept it in front of their JSON.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

TEST(TableResultsCsv, ColumnsWidenQuotingOnlyWhereNeededAndEveryRecordEndsInCrLf) {
    TableRunRecord table;
    table.header = {"이름", "전화"};
    // The header names two columns but the widest row has four cells, so columns 3 and 4 get
    // numbered names and the shorter rows are padded with empty cells.
    table.rows = {{"김, 철수", "010"}, {"말하길 \"안녕\"", "02", "x", "줄\n바꿈"}, {"이", ""}};
    // Results find their table row by a number that counts from one. Number 9 has no row here, so
    // its record shows the 9 in the first column and leaves the other three cells empty instead of
    // being dropped.
    const std::vector<RowResult> results = {
        {1, true, ""},
        {2, false, "창을 찾을 수 없습니다"},
        {3, true, ""},
        {9, false, "행 없음"},
    };
    // A comma, a quote or a line break puts a cell in quotes, and inner quotes are doubled. The
    // line feed inside the cell stays as it is, while each record ends in CR LF.
    const std::string expected = std::string(kBom) +
                                 "이름,전화,열3,열4,결과,오류\r\n"
                                 "\"김, 철수\",010,,,성공,\r\n"
                                 "\"말하길 \"\"안녕\"\"\",02,x,\"줄\n바꿈\",실패,창을 찾을 수 없습니다\r\n"
                                 "이,,,,성공,\r\n"
                                 "9,,,,실패,행 없음\r\n";
    EXPECT_EQ(table_results_csv(table, results), expected);
}

TEST(TableResultsCsv, WithoutATableTheRowNumberIsTheOnlyColumn) {
    // Error texts follow the same quoting as cells: the comma, the quotes and the carriage return
    // all stay inside one field, with the carriage return kept before the closing quote.
    const std::vector<RowResult> results = {{1, true, ""}, {2, false, "오류, \"인용\"\r"}};
    const std::string expected = std::string(kBom) +
                                 "행,결과,오류\r\n"
                                 "1,성공,\r\n"
                                 "2,실패,\"오류, \"\"인용\"\"\r\"\r\n";
    EXPECT_EQ(table_results_csv(std::nullopt, results), expected);
    // A record with neither header nor rows is treated like no table at all.
    EXPECT_EQ(table_results_csv(TableRunRecord{}, results), expected);

    // Rows without a header still count as a table: both columns get numbered names, and the row
    // number column does not appear.
    TableRunRecord cells_only;
    cells_only.rows = {{"a", "b"}};
    EXPECT_TRUE(table_results_csv(cells_only, {{1, true, ""}})
                    .starts_with(std::string(kBom) + "열1,열2,결과,오류\r\n"));
}

TEST(SaveTableResults, WritesTheRunsResultsOrSaysThereAreNone) {
    EngineHarness h;
    const fs::path target = h.folder / "결과 폴더" / path_from_utf8("매크로_실행_결과.csv");
    fs::create_directories(target.parent_path());
    // The folder was created beforehand, so the absent file shows that the export stops before
    // writing and not that the path was unusable.
    EXPECT_EQ(handle_file_dialog_result(h.engine, file_dialog::SaveTableResults{target}),
              std::optional<std::string>("표 반복이 있는 매크로를 실행한 뒤 결과를 저장하세요."));
    EXPECT_FALSE(fs::exists(target));

    // The export joins two sources: success or failure comes from the run context, the cells from
    // the last table run. Row number 1 ties them together.
    h.engine.run_context->push_row_result({1, true, ""});
    h.engine.last_table_run = TableRunRecord{{"이름"}, {{"홍길동"}}, {}, 0};
    EXPECT_EQ(handle_file_dialog_result(h.engine, file_dialog::SaveTableResults{target}), std::nullopt);
    EXPECT_EQ(read_file(target), std::string(kBom) + "이름,결과,오류\r\n홍길동,성공,\r\n");
    const auto toasts = h.take_events_of<app_event::Toast>();
    ASSERT_EQ(toasts.size(), 1u);
    // The toast gives the file name alone, without the folder that leads to it.
    EXPECT_EQ(toasts[0].text, "결과를 저장했습니다: 매크로_실행_결과.csv");
}

TEST(ExportMacro, WritesOneMacroWithoutSettingsInTheFormOfTheExtension) {
    EngineHarness h;
    h.engine.macros = {sample_macro("첫째"), sample_macro("둘째", "f6")};
    // With two macros, index 2 is one past the end. It must be refused with a message and never
    // used to reach into the list.
    EXPECT_EQ(handle_file_dialog_result(h.engine, file_dialog::ExportMacro{2, h.folder / "x.tvr"}),
              std::optional<std::string>("매크로를 선택하세요"));

    ASSERT_EQ(handle_file_dialog_result(h.engine, file_dialog::ExportMacro{1, h.folder / "둘째.json"}),
              std::nullopt);
    const std::string json = read_file(h.folder / "둘째.json");
    EXPECT_TRUE(json.starts_with("{\n  \"macros\": ["));
    EXPECT_EQ(json.find("\"settings\""), std::string::npos);
    EXPECT_NE(json.find("\"hotkey\": \"f6\""), std::string::npos);

    // The upper-case extension must select the same format as .tvr does, so the comparison cannot
    // depend on case.
    ASSERT_EQ(handle_file_dialog_result(h.engine, file_dialog::ExportMacro{0, h.folder / "첫째.TVR"}),
              std::nullopt);
    // 1F 8B are the first two bytes of gzip data, which tells the compressed form from the plain
    // JSON written above.
    EXPECT_TRUE(read_file(h.folder / "첫째.TVR").starts_with("\x1F\x8B"));
    EXPECT_EQ(tvr::read_macro_file(h.folder / "첫째.TVR")->macros.at(0).name, "첫째");
    // An export is not a save: it neither makes the target the current file nor touches the dirty
    // flag, so later saves do not go to the exported copy.
    EXPECT_FALSE(h.engine.current_file);
    EXPECT_FALSE(h.engine.dirty);
}

TEST(ImportMacros, AppendsUnderFreeNamesDropsTakenHotkeysAndUndoesAtOnce) {
    EngineHarness h;
    // The program's own run key is occupied too, so an imported macro must not keep f9 even though
    // no other macro uses it.
    h.engine.settings["run_key"] = "f9";
    h.engine.macros = {sample_macro("A")};
    tvr::MacroFile file;
    file.version = "14.1.2";
    file.macros = {sample_macro("A", "f1"), sample_macro("A", "f1"), sample_macro("", "f9"),
                   sample_macro("")};
    ASSERT_TRUE(tvr::write_macro_file(h.folder / "가져올.json", file, false));

    ASSERT_EQ(handle_file_dialog_result(h.engine, file_dialog::ImportMacros{h.folder / "가져올.json"}),
              std::nullopt);

    std::vector<std::string> names;
    std::vector<std::string> hotkeys;
    for (const auto& m : h.engine.macros) {
        names.push_back(m.name);
        hotkeys.push_back(json_get_str(m.properties, "hotkey"));
    }
    // Each name is checked against the list as it grows. The first imported A meets the existing
    // one and becomes A (2), the second meets both and becomes A (3). The two nameless macros get
    // the fallback name, numbered in the same way.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "A (2)", "A (3)", "가져온 매크로", "가져온 매크로 (2)"}));
    // The first f1 is free and stays. The second is dropped because the macro imported just before
    // it holds the key, and f9 is dropped because of the run key.
    EXPECT_EQ(hotkeys, (std::vector<std::string>{"", "f1", "", "", ""}));
    // The selection moves to the last macro added, index 4 of five.
    EXPECT_EQ(h.engine.selected_macro, std::optional<std::size_t>(4));
    EXPECT_TRUE(h.engine.dirty);
    const auto toasts = h.take_events_of<app_event::Toast>();
    ASSERT_FALSE(toasts.empty());
    // The toast counts the macros that were added, not the five now in the list.
    EXPECT_EQ(toasts.back().text, "4개를 가져왔습니다");

    // All four imported macros form one undo step, so a single undo leaves only the original.
    ASSERT_TRUE(undo_or_redo(h.engine, true));
    EXPECT_EQ(h.engine.macros.size(), 1u);
}

TEST(ImportMacros, RefusesUnreadableFilesAndFilesWithoutMacros) {
    EngineHarness h;
    write_file(h.folder / "빈.json", R"({"version":"14.1.2","macros":[]})");
    // A file that reads well but holds no macros gets advice on which file to choose, whereas one
    // that cannot be read gets the message about failing to open.
    EXPECT_EQ(handle_file_dialog_result(h.engine, file_dialog::ImportMacros{h.folder / "빈.json"}),
              std::optional<std::string>("매크로가 들어 있는 .tvr 또는 .json 파일을 선택하세요."));
    const auto missing =
        handle_file_dialog_result(h.engine, file_dialog::ImportMacros{h.folder / "없음.tvr"});
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->starts_with("매크로 파일을 열지 못했습니다."));
    // Neither refusal may leave an undo step, or the next undo would appear to do nothing.
    EXPECT_TRUE(h.engine.undo_stack.empty());
}

// --- Snippets.

TEST(Snippets, SavedPrettyInNameOrderAndReadBackAtStart) {
    EngineHarness h;
    SnippetMap map;
    // The snippets are added out of order on purpose. The expected order is by character code:
    // upper-case B, then lower-case b, then Hangul.
    map["한글"] = {Json::parse(R"({"type":"key","key":"a"})")};
    map["b"] = {};
    map["B"] = {Json::parse(R"({"type":"delay","sec":1.0})")};
    ASSERT_EQ(save_snippets(h.engine, map), std::nullopt);
    EXPECT_EQ(list_snippet_names(h.engine), (std::vector<std::string>{"B", "b", "한글"}));
    const std::string text = read_file(h.folder / "tavrune_snippets.json");
    EXPECT_EQ(
        text,
        "{\n  \"B\": [\n    {\n      \"sec\": 1.0,\n      \"type\": \"delay\"\n    }\n  ],\n  \"b\": [],\n"
        "  \"한글\": [\n    {\n      \"key\": \"a\",\n      \"type\": \"key\"\n    }\n  ]\n}");
    // The saved text must read back even with a byte order mark in front.
    const auto back = parse_snippets_file(std::string(kBom) + text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 3u);
    EXPECT_EQ(h.take_events_of<app_event::Refresh>().size(), 1u);

    // Saving an empty map writes an empty object over the file, so removed snippets do not return
    // at the next start.
    ASSERT_EQ(save_snippets(h.engine, {}), std::nullopt);
    EXPECT_EQ(read_file(h.folder / "tavrune_snippets.json"), "{}");
    EXPECT_TRUE(h.engine.snippets.empty());
}

TEST(Snippets, AFailedWriteKeepsTheOldSnippets) {
    EngineHarness h;
    h.engine.snippets["예전"] = {};
    // The folder does not exist, so the write fails. The old snippets can survive only if the map
    // in memory is replaced after the write has succeeded.
    h.engine.data_dir = h.folder / "없는 폴더";
    const auto error = save_snippets(h.engine, {{"새것", {}}});
    ASSERT_TRUE(error);
    // The message has two parts: what the user can do about it, then which file failed, followed
    // by the cause.
    EXPECT_TRUE(error->starts_with(
        "조각을 저장하지 못했습니다. tavrune 폴더에 쓰기 권한을 부여한 뒤 다시 저장하세요.\n\n"
        "tavrune_snippets.json 파일을 저장하지 못했습니다. "))
        << *error;
    EXPECT_EQ(list_snippet_names(h.engine), std::vector<std::string>{"예전"});
}

// --- Settings export and import.

TEST(SettingsExport, WritesKindSettingsSnippetsAndVersionWithoutMachineLocalKeys) {
    EngineHarness h;
    // Without a value here, the check that install_id is left out of the export would prove
    // nothing.
    h.engine.settings["install_id"] = "0123456789abcdef0123456789abcdef";
    h.engine.snippets["조각"] = {Json::parse(R"({"type":"key","key":"a"})")};
    const fs::path target = h.folder / "tavrune_설정.tvr";
    ASSERT_EQ(handle_file_dialog_result(h.engine, file_dialog::ExportSettings{target}), std::nullopt);

    const std::string text = read_file(target);
    // The start and the end together fix the order of the keys: kind first, version last.
    EXPECT_TRUE(text.starts_with("{\n  \"kind\": \"settings\",\n  \"settings\": {\n"));
    EXPECT_TRUE(text.ends_with("\n  },\n  \"version\": \"14.1.2\"\n}"));
    const Json root = Json::parse(text);
    EXPECT_FALSE(root["settings"].contains("telemetry"));
    EXPECT_FALSE(root["settings"].contains("install_id"));
    // Nothing in this test sets the run key, so the export writes settings that still have their
    // defaults.
    EXPECT_EQ(root["settings"]["run_key"], "ctrl+alt+1");
    EXPECT_EQ(root["snippets"]["조각"][0]["key"], "a");
    EXPECT_TRUE(h.take_events_of<app_event::Toast>().empty());

    // With no snippets the key is still written, with an empty object as its value.
    h.engine.snippets.clear();
    ASSERT_EQ(handle_file_dialog_result(h.engine, file_dialog::ExportSettings{target}), std::nullopt);
    EXPECT_NE(read_file(target).find("\"snippets\": {}"), std::string::npos);
}

// A harness with one import file. The path is built from the base's temporary folder, which exists
// by then because bases are constructed before members. import() takes the same route as the
// window's dialog and returns the refusal text, or nothing when the question has been posted.
struct SettingsImport : EngineHarness {
    fs::path file = folder / "가져올 설정.json";
    void write(std::string_view json) { write_file(file, json); }
    std::optional<std::string> import() {
        return handle_file_dialog_result(engine, file_dialog::ImportSettings{file});
    }
};

TEST(SettingsImport, ListsOnlyTheChangedHotkeysAndAppliesNothingBeforeConfirm) {
    SettingsImport h;
    // Telemetry and the macro folder belong to this machine. The file below carries other values
    // for both, and they must not win.
    h.engine.settings["telemetry"] = false;
    h.engine.settings["macro_dir"] = "C:\\내 매크로";
    // One snippet exists only here and one shares its name with a snippet in the file, which
    // covers both sides of the merge.
    h.engine.snippets["이 PC만"] = {};
    h.engine.snippets["같은 이름"] = {};
    // The run key in the file equals the current one, so only the pause key belongs in the list of
    // changes.
    h.write(std::string(kBom) + R"({"kind":"settings","version":"14.1.2",
        "settings":{"run_key":"ctrl+alt+1","pause_key":"f8","turbo_cps":20,"telemetry":true,"macro_dir":"D:\\남의 PC"},
        "snippets":{"같은 이름":[{"type":"key","key":"b"}],"새 조각":[]}})");

    ASSERT_EQ(h.import(), std::nullopt);
    const auto asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].title, "설정 가져오기");
    EXPECT_EQ(asks[0].buttons, (std::vector<std::string>{"확인", "취소"}));
    EXPECT_TRUE(asks[0].text.starts_with("설정을 가져옵니다.\n\n바뀌는 단축키\n일시정지/재개: "));
    EXPECT_TRUE(asks[0].text.ends_with("\n\n계속할까요?"));
    EXPECT_EQ(asks[0].text.find("매크로 실행/중지"), std::string::npos);
    // Nothing yet.
    EXPECT_EQ(json_get_str(h.engine.settings, "pause_key"), "ctrl+alt+2");
    // Reading the file and asking must leave the disk alone as well as the engine, since the user
    // can still cancel.
    EXPECT_FALSE(fs::exists(h.folder / "tavrune_snippets.json"));
    EXPECT_FALSE(h.engine.dirty);

    // Button 0 is the first of the listed buttons, the confirming one. The question id ties the
    // answer to the import that is waiting for it.
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});

    EXPECT_EQ(json_get_str(h.engine.settings, "pause_key"), "f8");
    EXPECT_EQ(json_get_i64(h.engine.settings, "turbo_cps"), 20);
    EXPECT_EQ(json_get_bool(h.engine.settings, "telemetry"), false);
    EXPECT_EQ(json_get_str(h.engine.settings, "macro_dir"), "C:\\내 매크로");
    // The snippets are merged, not replaced: the new one is added, the shared name takes the
    // file's steps, and the one known only here stays.
    EXPECT_EQ(list_snippet_names(h.engine), (std::vector<std::string>{"같은 이름", "새 조각", "이 PC만"}));
    EXPECT_EQ(h.engine.snippets["같은 이름"].at(0)["key"], "b");
    EXPECT_TRUE(fs::exists(h.folder / "tavrune_snippets.json"));
    EXPECT_TRUE(h.engine.dirty);
    const auto toasts = h.take_events_of<app_event::Toast>();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].text, "설정을 가져왔습니다");
}

TEST(SettingsImport, CancelChangesNothingAndNoChangedHotkeyGivesTheShortQuestion) {
    SettingsImport h;
    // The theme differs but is not a hotkey, and the run key is unchanged, so there is nothing to
    // list and the question takes its short form.
    h.write(R"({"settings":{"run_key":"ctrl+alt+1","theme":"light"},"snippets":{"새":[]}})");
    ASSERT_EQ(h.import(), std::nullopt);
    const auto asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].text, "설정을 가져옵니다. 계속할까요?");
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Cancelled{});
    EXPECT_EQ(json_get_str(h.engine.settings, "theme"), "dark");
    EXPECT_TRUE(h.engine.snippets.empty());
    EXPECT_FALSE(fs::exists(h.folder / "tavrune_snippets.json"));
    EXPECT_FALSE(h.engine.dirty);
}

TEST(SettingsImport, RefusesFilesOfTheWrongShapeBeforeAsking) {
    const std::string read_prefix =
        "설정을 읽지 못했습니다. 원본 프로그램에서 ‘설정 내보내기’를 다시 실행하고 생성된 파일을 "
        "선택하세요.\n\n"
        "가져올 설정.json 파일을 읽지 못했습니다. ";
    const std::string wrong_file = "‘설정 내보내기’로 저장한 .json 파일을 선택하세요.";
    const std::string snippet_prefix =
        "조각을 읽지 못했습니다. 원본 프로그램에서 설정을 다시 내보낸 뒤 가져오세요.\n\n";
    struct Case {
        std::string label;
        std::string content;
        std::string expected_prefix;
    };
    // The cases follow the stages of the check: text that does not parse as JSON, then a missing
    // or unusable settings object, then snippets of the wrong shape. Each stage has its own
    // message. The last case shows that every step in a snippet is checked, as its first step is a
    // proper object.
    const std::vector<Case> cases = {
        {"not JSON", "{", read_prefix},
        {"gzip macro file", "\x1F\x8B\x08\x00", read_prefix},
        {"empty settings", R"({"settings":{}})", wrong_file},
        {"settings not an object", R"({"settings":[1]})", wrong_file},
        {"array root", R"([{"settings":{"a":1}}])", wrong_file},
        {"snippets a text", R"({"settings":{"a":1},"snippets":"x"})", snippet_prefix},
        {"snippet not a list", R"({"settings":{"a":1},"snippets":{"s":{}}})", snippet_prefix},
        {"snippet step not an object", R"({"settings":{"a":1},"snippets":{"s":[{"type":"key"},5]}})",
         snippet_prefix},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a fresh harness, so a question left pending by one cannot be mistaken for
        // another's.
        SettingsImport h;
        h.write(c.content);
        const auto message = h.import();
        ASSERT_TRUE(message);
        EXPECT_TRUE(message->starts_with(c.expected_prefix)) << *message;
        // This message stands alone. The other two are prefixes followed by a cause, so only this
        // one can be compared whole.
        if (c.expected_prefix == wrong_file) {
            EXPECT_EQ(*message, wrong_file);
        }
        EXPECT_TRUE(h.take_events_of<app_event::Ask>().empty());
        EXPECT_TRUE(h.engine.pending_questions.empty());
    }
    // The file is never written here, and a missing file must give the same advice as one that
    // does not parse.
    SettingsImport missing;
    const auto message = missing.import();
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->starts_with(read_prefix));
}

TEST(SettingsImport, AFileLargerThanAMacroFileMayBeIsRefusedUnread) {
    SettingsImport h;
    // The content is a valid settings file, so its size is the only reason left to refuse it.
    h.write(R"({"settings": {"run_key": "f5"}})");
    fs::resize_file(h.file, tvr::kMaxMacroFileBytes + 1);  // sparse: nothing is written
    const auto read = read_settings_import(h.file);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().find("파일이 너무 큽니다 (최대 256 MB)."), std::string::npos) << read.error();
    // The dialog route must pass on the reader's message unchanged.
    EXPECT_EQ(h.import(), read.error());
    EXPECT_TRUE(h.take_events_of<app_event::Ask>().empty());
}

TEST(SettingsImport, AFailedSnippetSaveAppliesNothing) {
    SettingsImport h;
    h.write(R"({"settings":{"theme":"light"},"snippets":{"새":[]}})");
    ASSERT_EQ(h.import(), std::nullopt);
    const auto asks = h.take_events_of<app_event::Ask>();
    ASSERT_EQ(asks.size(), 1u);
    // The folder is switched after the question and before the answer, so reading succeeds and
    // only the snippet save on confirming fails.
    h.engine.data_dir = h.folder / "사라진 폴더";
    answer_engine_question(h.engine, asks[0].question_id, question_answer::Button{0});
    // The theme stays dark because the snippets are saved before the settings are applied; in the
    // other order a failed save would leave half an import.
    EXPECT_EQ(json_get_str(h.engine.settings, "theme"), "dark");
    EXPECT_TRUE(h.engine.snippets.empty());
    const auto toasts = h.take_events_of<app_event::Toast>();
    ASSERT_EQ(toasts.size(), 1u);
    // The dialog call has long returned by now, so the failure reaches the user as a toast.
    EXPECT_TRUE(toasts[0].text.starts_with("조각을 저장하지 못했습니다."));
    EXPECT_EQ(toasts[0].ms, 2500u);
}

}  // namespace
}  // namespace tav::test
