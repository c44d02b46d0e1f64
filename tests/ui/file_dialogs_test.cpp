// The main window's file dialogs: proposed names, the extension a saved name gets, and
// a chosen file reaching the engine as a job.
#include <gtest/gtest.h>

#include <string>

#include "core/path.h"
#include "engine/editing_support.h"
#include "engine/files.h"
#include "main_window_harness.h"
#include "ui/main_app/app_ui.h"

namespace tav::ui {
namespace {

using test::MainWindowFixture;
namespace fs = std::filesystem;

// The tests climb from text to action: tables check how names are cleaned and completed, the next
// test checks the request built from the app's state, and the last two run a pending dialog. There
// the fixture's platform records each request it is shown and answers with dialog_answer, and a
// chosen file becomes an entry in app.jobs that does its work only once run_jobs is called. The
// fixture's flag decides whether an engine stands behind the window, which the last test compares
// both ways.
TEST(FileDialogs, MacroNamesBecomeSafeFileNames) {
    // Each forbidden or control character turns into one underscore, so nine of them give nine.
    // The count goes by character, not byte: U+0085 takes two bytes in UTF-8 and still gives a
    // single underscore.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c?", "a_b_c_"},
        {"<>:\"/\\|?*", "_________"},
        {"탭\t줄\n끝\x7f", "탭_줄_끝_"},
        {"C1 제어\xc2\x85문자", "C1 제어_문자"},  // U+0085
        {"보통 이름 (1).v2", "보통 이름 (1).v2"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(sanitize_file_name(name), safe) << name;
}

TEST(FileDialogs, SavedNamesWithoutExtensionGetTheKindsOne) {
    struct Case {
        FileDialogKind kind;
        const char* chosen;
        const char* result;
    };
    // Only the saving kinds add an extension, since an opened or imported name must stay the file
    // the user picked. A leading dot is no extension, so ".hidden" becomes ".hidden.tvr", while a
    // closing dot counts as one and "끝점." stays. An extension the user typed is kept even when it
    // is not the kind's own, and ".." is left alone.
    const Case cases[] = {
        {FileDialogKind::SaveAs, "폴더/내 매크로", "폴더/내 매크로.tvr"},
        {FileDialogKind::ExportMacro, "폴더/.hidden", "폴더/.hidden.tvr"},
        {FileDialogKind::ExportSettings, "폴더/설정", "폴더/설정.tvr"},
        {FileDialogKind::SaveAs, "폴더/x.json", "폴더/x.json"},
        {FileDialogKind::SaveAs, "폴더/끝점.", "폴더/끝점."},
        {FileDialogKind::SaveTableResults, "폴더/결과", "폴더/결과.csv"},
        {FileDialogKind::SaveTableResults, "폴더/결과.txt", "폴더/결과.txt"},
        {FileDialogKind::SaveAs, "폴더/..", "폴더/.."},
        {FileDialogKind::ImportMacros, "폴더/확장자없음", "폴더/확장자없음"},
        {FileDialogKind::ImportSettings, "폴더/설정", "폴더/설정"},
        {FileDialogKind::Open, "폴더/.hidden", "폴더/.hidden"},
    };
    for (const Case& c : cases) {
        // Both conversions go through UTF-8, because a path made from a narrow string on Windows
        // is read in the system's code page and would garble the Korean names.
        EXPECT_EQ(path_to_utf8(chosen_path_with_extension(c.kind, path_from_utf8(c.chosen))), c.result)
            << static_cast<int>(c.kind) << " " << c.chosen;
    }
}

TEST(FileDialogs, EachKindsFilterAndProposedName) {
    MainWindowFixture f(false);
    // The lone row sits at position 0 but carries the number 3. ExportMacro finds it with 3, so
    // the lookup goes by that number and not by position; 4 matches no row and falls back to the
    // general name.
    f.app.snapshot.macro_rows = {MacroListItem{"a/b:c?", "1", "기본", 3, false}};
    struct Case {
        FileDialogKind kind;
        std::size_t macro;
        bool save;
        const char* filter;
        std::vector<std::string> extensions;
        const char* name;
    };
    const std::vector<std::string> tvr = {"tvr", "json"};
    const Case cases[] = {
        {FileDialogKind::Open, 0, false, "매크로 파일", tvr, ""},
        {FileDialogKind::SaveAs, 0, true, "매크로 파일", tvr, "매크로.tvr"},
        {FileDialogKind::ExportMacro, 3, true, "매크로 파일", tvr, "a_b_c_.tvr"},
        {FileDialogKind::ExportMacro, 4, true, "매크로 파일", tvr, "매크로.tvr"},
        {FileDialogKind::ImportMacros, 0, false, "매크로 파일", tvr, ""},
        {FileDialogKind::ImportSettings, 0, false, "설정 파일", tvr, ""},
        {FileDialogKind::ExportSettings, 0, true, "설정 파일", tvr, "tavrune_설정.tvr"},
        {FileDialogKind::SaveTableResults, 0, true, "CSV 표", {"csv"}, "매크로_실행_결과.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const FileDialogRequest r = file_dialog_request(f.app, PendingFileDialog{c.kind, c.macro});
        EXPECT_EQ(r.save, c.save);
        EXPECT_EQ(r.filter_name, c.filter);
        EXPECT_EQ(r.extensions, c.extensions);
        EXPECT_EQ(r.default_name, c.name);
    }
    // With a file open, SaveAs proposes that file's own name, without its folder.
    f.app.snapshot.current_file = path_from_utf8("어딘가/업무 매크로.tvr");
    EXPECT_EQ(file_dialog_request(f.app, PendingFileDialog{FileDialogKind::SaveAs, 0}).default_name,
              "업무 매크로.tvr");
}

TEST(FileDialogs, ChosenFileIsHandledByTheEngineInTheNextFrame) {
    MainWindowFixture f(true);
    const fs::path folder = f.harness->folder / "매크로 폴더";
    {
        auto e = f.engine();
        e->settings["macro_dir"] = path_to_utf8(folder);
    }
    // The answer has no extension on purpose: the file found at the end must have gained ".tvr" on
    // its way into the job.
    f.platform->dialog_answer = folder / path_from_utf8("내 설정");
    f.app.pending_file_dialog = PendingFileDialog{FileDialogKind::ExportSettings, 0};
    // Only the address matters; it must reach the platform unchanged as the dialog's owner.
    int owner = 0;
    run_pending_file_dialog(f.app, &owner);
    EXPECT_FALSE(f.app.pending_file_dialog.has_value());
    ASSERT_EQ(f.platform->dialogs.size(), 1u);
    const FileDialogRequest& shown = f.platform->dialogs[0];
    EXPECT_EQ(shown.folder, macro_folder(*f.engine()));
    EXPECT_EQ(shown.owner, &owner);
    EXPECT_EQ(shown.default_name, "tavrune_설정.tvr");
    // At this point the export is merely queued; run_jobs below writes the file.
    ASSERT_EQ(f.app.jobs.size(), 1u);
    f.run_jobs();
    EXPECT_TRUE(fs::exists(folder / path_from_utf8("내 설정.tvr")));
}

TEST(FileDialogs, CancelledOrWithoutAnEngineNothingIsQueued) {
    MainWindowFixture with_engine(true);
    with_engine.app.pending_file_dialog = PendingFileDialog{FileDialogKind::Open, 0};
    run_pending_file_dialog(with_engine.app, nullptr);  // the fake cancels
    EXPECT_EQ(with_engine.platform->dialogs.size(), 1u);
    EXPECT_TRUE(with_engine.app.jobs.empty());

    MainWindowFixture preview(false);
    // An answer is ready here, so the empty job list cannot come from a cancelled dialog.
    preview.platform->dialog_answer = path_from_utf8("x.tvr");
    preview.app.pending_file_dialog = PendingFileDialog{FileDialogKind::Open, 0};
    run_pending_file_dialog(preview.app, nullptr);
    EXPECT_TRUE(preview.platform->dialogs.empty());
    // The request is dropped even though no dialog was shown, so it does not stay pending for
    // later frames.
    EXPECT_FALSE(preview.app.pending_file_dialog.has_value());
    EXPECT_TRUE(preview.app.jobs.empty());
}

}  // namespace
}  // namespace tav::ui
