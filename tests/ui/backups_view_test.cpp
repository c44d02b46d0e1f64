// The backups view and its restore against real files in a temporary folder: four saves
// give three backups, a restore brings a backup's macros back as one undo entry and
// writes them to the file in use at once, and every refusal leaves everything as it was.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/path.h"
#include "engine/engine.h"
#include "engine/files.h"
#include "engine/undo.h"
#include "main_window_harness.h"
#include "tvr/atomic_write.h"
#include "tvr/macro_file.h"
#include "ui/main_app/app_logic.h"
#include "ui/main_app/app_ui.h"
#include "ui/views/side_views.h"
#include "ui/views/view_jobs.h"

namespace tav::ui {
namespace {

namespace fs = std::filesystem;
using test::MainWindowFixture;

// Each list is told apart from the others by its length alone: the names run from 1 to n and the
// steps stay empty. A test that saves several versions must therefore give each one a different n.
std::vector<Macro> numbered_macros(std::size_t n) {
    std::vector<Macro> out;
    for (std::size_t i = 1; i <= n; ++i)
        out.push_back(Macro{"매크로 " + std::to_string(i), {}, Json::object()});
    return out;
}

// A file that cannot be read counts as 999, more than any count the tests expect. A failed read
// then fails the comparison instead of passing for an empty list.
std::size_t macros_on_disk(const fs::path& path) {
    auto read = tvr::read_macro_file(path);
    return read ? read->macros.size() : 999;
}

struct BackupsFixture : MainWindowFixture {
    fs::path file;

    BackupsFixture() : MainWindowFixture(true) {
        ui.draw = [this] {
            // The view is moved out and the slot set to None before drawing, so that whatever
            // show_view puts into app.side_view can be told from the view being drawn.
            ViewKind view = std::exchange(app.side_view, ViewKind{view_kind::None{}});
            if (!has_side_view(view)) return;
            const bool close = show_view(app, view);
            // The old view goes back only if show_view neither asked to close nor put another view
            // in the slot. A view opened while drawing therefore wins over the one it replaces.
            if (!has_side_view(app.side_view) && !close) app.side_view = std::move(view);
        };
        file = harness->folder / "매크로" / "내 매크로.tvr";
        // mkfifo creates no folders, so the parent has to exist before the pipe test places its
        // backup there.
        fs::create_directories(file.parent_path());
    }
    // Saves n = 1, 2, 3, 4 macros in turn: the file holds 4, backup 1 holds 3, backup 2
    // holds 2, backup 3 holds 1.
    void four_saves() {
        auto e = engine();
        e->current_file = file;
        for (std::size_t n = 1; n <= 4; ++n) {
            e->macros = numbered_macros(n);
            // A failed ASSERT leaves only this helper, not the calling test, and it needs a
            // function that returns void.
            ASSERT_EQ(save_macros(*e), std::nullopt);
        }
    }
};

#ifndef _WIN32
TEST(BackupsView, TheBackupsAreReadWithTheEngineLockLetGo) {
    // A backup on a share that answers slowly: here a pipe, whose reader waits in its
    // open until the writer comes. While the view reads it, the engine stays free.
    BackupsFixture f;
    // The engine handle is a temporary that ends with this statement, so this thread does not keep
    // the engine busy while the view opens in the other one.
    f.engine()->current_file = f.file;
    const fs::path slow = tvr::backup_path(f.file, 1);
    ASSERT_EQ(::mkfifo(slow.c_str(), 0600), 0);
    // open_view blocks in its read until this thread has written, so it has to run on a thread of
    // its own.
    std::jthread opener([&] { open_view(f.app, "backups", std::nullopt); });
    const int writer = ::open(slow.c_str(), O_WRONLY);  // returns once the view reads
    ASSERT_GE(writer, 0);
    // try_lock comes back at once with an empty optional if the lock is taken. Waiting for the
    // lock here could hang for good: the reader would hold it until the text arrives, and the text
    // is written only after this check.
    EXPECT_TRUE(f.app.engine->try_lock().has_value()) << "the engine lock is held over the read";
    const std::string text = R"({"version":"1.0.0","macros":[{"name":"하나","steps":[]}]})";
    EXPECT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(writer);
    // Closing the write end gives the reader its end of file, without which the read would not
    // finish. After the join the other thread is gone, and side_view can be read here without a
    // race.
    opener.join();
    const auto* view = std::get_if<view_kind::Backups>(&f.app.side_view);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->entries.size(), 1u);
    EXPECT_TRUE(view->entries[0].label.ends_with("매크로 1개")) << view->entries[0].label;
}
#endif

TEST(BackupsView, FourSavesListThreeNewestFirst) {
    BackupsFixture f;
    f.four_saves();
    open_view(f.app, "backups", std::nullopt);
    const auto* view = std::get_if<view_kind::Backups>(&f.app.side_view);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->entries.size(), 3u);
    const std::regex label(R"(\d\d-\d\d \d\d:\d\d:\d\d · 매크로 (\d)개)");
    for (std::size_t i = 0; i < 3; ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(view->entries[i].label, m, label)) << view->entries[i].label;
        // The list runs from newest to oldest while the counts fall: entry 0 must show 3 macros,
        // entry 1 shows 2 and entry 2 shows 1. Entry i belongs to backup number i + 1.
        EXPECT_EQ(m[1], std::to_string(3 - i));
        EXPECT_EQ(view->entries[i].path, tvr::backup_path(f.file, static_cast<unsigned>(i + 1)));
    }
    EXPECT_EQ(view->selected, 0u);
}

TEST(BackupsView, NoFileOrOnlyTheSecondBackup) {
    BackupsFixture f;
    open_view(f.app, "backups", std::nullopt);
    // With no file in use the view still opens, but in its default state with no entries. It then
    // shows the empty text and no restore button.
    EXPECT_EQ(f.app.side_view, ViewKind(view_kind::Backups{}));
    f.ui.settle();
    EXPECT_NE(f.ui.probe.find("백업이 없습니다."), nullptr);
    EXPECT_EQ(f.ui.probe.find("되돌리기"), nullptr);

    // Backup 2 exists without a backup 1, and its content is no macro file. The gap must not end
    // the listing, and the unreadable backup is listed with a failure label, not left out.
    tav::test::write_file(tvr::backup_path(f.file, 2), "깨진 내용");
    f.engine()->current_file = f.file;
    open_view(f.app, "backups", std::nullopt);
    const auto& view = std::get<view_kind::Backups>(f.app.side_view);
    ASSERT_EQ(view.entries.size(), 1u);
    EXPECT_TRUE(view.entries[0].label.ends_with(" · 읽기 실패")) << view.entries[0].label;
}

TEST(BackupsView, RestoringTheOldestWritesItAtOnceAndLosesNoVersion) {
    BackupsFixture f;
    f.four_saves();
    // These five macros exist only in memory, while the file still holds four. The two numbers
    // later tell the undo entry (5) from the rotated file (4).
    f.engine()->macros = numbered_macros(5);  // an unsaved change on top
    open_view(f.app, "backups", std::nullopt);
    f.ui.settle();
    const auto& entries = std::get<view_kind::Backups>(f.app.side_view).entries;
    f.ui.click(entries[2].label);
    EXPECT_EQ(std::get<view_kind::Backups>(f.app.side_view).selected, 2u);
    f.ui.click("되돌리기");
    // The button closes the view and queues one job. The restore itself happens in run_jobs, so
    // the engine and the files are looked at only after that.
    EXPECT_FALSE(has_side_view(f.app.side_view));
    ASSERT_EQ(f.app.jobs.size(), 1u);
    EXPECT_EQ(f.run_jobs(), std::nullopt);

    auto e = f.engine();
    EXPECT_EQ(e->macros.size(), 1u) << "backup 3 held one macro";
    EXPECT_EQ(macros_on_disk(f.file), 1u) << "the restored macros are in the file at once";
    // The restore saves like any other save and rotates the backups: the file with 4 macros
    // becomes backup 1, 3 moves to backup 2 and 2 to backup 3. The one-macro version that drops
    // off the end is now the file itself, so nothing is lost.
    EXPECT_EQ(macros_on_disk(tvr::backup_path(f.file, 1)), 4u) << "the file before the restore";
    EXPECT_EQ(macros_on_disk(tvr::backup_path(f.file, 2)), 3u);
    EXPECT_EQ(macros_on_disk(tvr::backup_path(f.file, 3)), 2u);
    EXPECT_FALSE(e->dirty);
    EXPECT_EQ(e->selected_macro, 0u);
    ASSERT_FALSE(e->undo_stack.empty());
    EXPECT_EQ(e->undo_stack.back().label, "백업에서 되돌리기");
    EXPECT_EQ(e->undo_stack.back().macros.size(), 5u) << "the unsaved state comes back with undo";
    const std::string name = display_file_name(tvr::backup_path(f.file, 3));
    EXPECT_TRUE(e->run_log.back().ends_with("  백업에서 되돌림: " + name)) << e->run_log.back();
    const auto toasts = f.harness->take_events_of<app_event::Toast>();
    ASSERT_FALSE(toasts.empty());
    EXPECT_EQ(toasts.back().text, "되돌렸습니다: " + name);
    EXPECT_EQ(toasts.back().ms, 1600u);

    // A single undo brings the five macros back and leaves the stack empty, which shows that the
    // restore added exactly one entry.
    ASSERT_TRUE(undo_or_redo(*e, true));
    EXPECT_EQ(e->macros.size(), 5u);
    EXPECT_TRUE(e->undo_stack.empty());
}

TEST(BackupsView, AFailedFileRestoredFromItsBackupBecomesTheFileInUseUnrotated) {
    BackupsFixture f;
    f.four_saves();
    const fs::path other = f.harness->folder / "매크로" / "다른 파일.tvr";
    {
        auto e = f.engine();
        // backups_target lets the backups of one file be restored while another file is in use.
        // Without it the backup would be refused, as it does not belong to current_file.
        e->backups_target = f.file;
        e->current_file = other;
        e->macros = numbered_macros(7);
    }
    tav::test::write_file(f.file, "읽을 수 없는 파일");
    EXPECT_EQ(restore_backup(*f.engine(), tvr::backup_path(f.file, 2)), std::nullopt);
    auto e = f.engine();
    EXPECT_EQ(e->current_file, f.file);
    EXPECT_FALSE(e->backups_target);
    EXPECT_EQ(e->macros.size(), 2u);
    EXPECT_TRUE(e->dirty) << "the autosave writes it";
    // Unlike a restore into the file in use, this one writes nothing at once. The macros are only
    // marked dirty, and the unreadable text stays on disk until a later save.
    EXPECT_EQ(tav::test::read_file(f.file), "읽을 수 없는 파일");
    // A rotation would have moved the unreadable file into backup 1 (999 here) and the two-macro
    // version into backup 3. The counts 3 and 1 show that none took place.
    EXPECT_EQ(macros_on_disk(tvr::backup_path(f.file, 1)), 3u) << "its backups stay as they were";
    EXPECT_EQ(macros_on_disk(tvr::backup_path(f.file, 3)), 1u);
}

TEST(BackupsView, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        // It runs after the four saves and before the state is recorded, so the changes it makes
        // belong to the state that the refusal must keep.
        std::function<fs::path(BackupsFixture&)> arrange;  // returns the chosen backup
        // Only the start is compared, because the notice for an unreadable backup goes on with the
        // text of the read error after a blank line.
        std::string notice_start;
    };
    const std::vector<Case> cases = {
        {"unreadable backup",
         [](BackupsFixture& f) {
             tav::test::write_file(tvr::backup_path(f.file, 2), "{ 잘못된");
             return tvr::backup_path(f.file, 2);
         },
         "이 백업을 열지 못했습니다. 목록에서 다른 백업을 선택하세요.\n\n"},
        {"no file in use",
         [](BackupsFixture& f) {
             f.engine()->current_file.reset();
             return tvr::backup_path(f.file, 1);
         },
         "매크로 파일을 연 뒤 ‘이전 저장으로 되돌리기’를 다시 여세요."},
        {"another file opened since",
         [](BackupsFixture& f) {
             f.engine()->current_file = f.harness->folder / "매크로" / "다른 파일.tvr";
             return tvr::backup_path(f.file, 1);
         },
         "‘이전 저장으로 되돌리기’ 목록에서 이 매크로의 백업을 선택하세요."},
        {"a macro file that is no backup", [](BackupsFixture& f) { return f.file; },
         "‘이전 저장으로 되돌리기’ 목록에서 이 매크로의 백업을 선택하세요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackupsFixture f;
        f.four_saves();
        const fs::path chosen = c.arrange(f);
        const std::string before[] = {tav::test::read_file(f.file),
                                      tav::test::read_file(tvr::backup_path(f.file, 1))};
        auto e = f.engine();
        // This is empty in the case with no file in use, so the later comparison also proves that
        // a refusal does not set a file.
        const std::optional<fs::path> current = e->current_file;
        const std::optional<std::string> notice = restore_backup(*e, chosen);
        ASSERT_TRUE(notice.has_value());
        EXPECT_TRUE(notice->starts_with(c.notice_start)) << *notice;
        EXPECT_EQ(e->macros.size(), 4u);
        EXPECT_TRUE(e->undo_stack.empty());
        EXPECT_EQ(e->current_file, current);
        EXPECT_EQ(tav::test::read_file(f.file), before[0]);
        EXPECT_EQ(tav::test::read_file(tvr::backup_path(f.file, 1)), before[1]);
    }
}

}  // namespace
}  // namespace tav::ui
