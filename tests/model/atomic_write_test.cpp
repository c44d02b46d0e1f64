/*
 * Checks that a file is replaced whole or not at all: the new content goes to a temporary file
 * beside the target, is flushed, and is then renamed over it. FakeOps makes each of these steps
 * fail in memory, while the other tests work on real folders. The rest covers the helpers around
 * saving: names of numbered backups, their rotation before a new save, and the search for a free
 * file name.
 */
#include "tvr/atomic_write.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "core/path.h"
#include "model/storage_support.h"

namespace tav::tvr {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// An in-memory file system that can fail at any step of the write.
class FakeOps final : public AtomicFileOps {
  public:
    // Names the step that reports an error; with none, the one possible failure is a name that is
    // already taken.
    enum class Stage { none, create, write, flush, rename };

    // Path to content. Tests compare the whole map, so a temporary file left behind shows up as an
    // extra entry.
    std::map<std::string, std::string> files;
    Stage fail_at = Stage::none;
    // Keeps each name that was created, even after the rename has removed it from files.
    std::vector<std::string> created;

    SysResult<void> create_new(const std::filesystem::path& path) override {
        const auto key = path_to_utf8(path);
        // The true in the second field marks a taken name, which the writer answers by trying
        // another one. The "denied" error below lacks it and ends the write.
        if (files.contains(key)) return std::unexpected(SysError{17, true, false, "exists"});
        if (fail_at == Stage::create) return std::unexpected(SysError{5, false, false, "denied"});
        files[key] = "";
        // write_all gets no path, so the open file has to be remembered here.
        open_ = key;
        created.push_back(key);
        return {};
    }
    SysResult<void> write_all(std::string_view bytes) override {
        if (fail_at == Stage::write) {
            // Half the bytes arrive before the error, as on a full disk: of the 11 in "new
            // content", 5 are stored. The writer then has a partial file to clear away.
            files[open_] = std::string(bytes.substr(0, bytes.size() / 2));
            return std::unexpected(SysError{28, false, false, "disk full"});
        }
        files[open_] = std::string(bytes);
        return {};
    }
    SysResult<void> flush_to_disk() override {
        if (fail_at == Stage::flush) return std::unexpected(SysError{5, false, false, "io error"});
        return {};
    }
    void close() override { open_.clear(); }
    SysResult<void> rename_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to) override {
        if (fail_at == Stage::rename) return std::unexpected(SysError{32, false, false, "sharing violation"});
        files[path_to_utf8(to)] = files[path_to_utf8(from)];
        files.erase(path_to_utf8(from));
        return {};
    }
    void remove_quietly(const std::filesystem::path& path) override { files.erase(path_to_utf8(path)); }
    // A fixed number makes the fallback name predictable for the test.
    std::uint32_t process_id() override { return 4120; }

  private:
    std::string open_;
};

TEST(AtomicWrite, EachFailingStepLeavesTargetAndNoTemporaryFile) {
    struct Case {
        FakeOps::Stage stage;
        const char* error;
    };
    const Case cases[] = {{FakeOps::Stage::create, "denied"},
                          {FakeOps::Stage::write, "disk full"},
                          {FakeOps::Stage::flush, "io error"},
                          {FakeOps::Stage::rename, "sharing violation"}};
    for (const auto& c : cases) {
        FakeOps ops;
        ops.files["d/x.tvr"] = "old";
        ops.fail_at = c.stage;
        const auto r = write_file_atomic(ops, path_from_utf8("d/x.tvr"), "new content");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, c.error);
        // For create there was no temporary file yet; from write onwards this holds only because
        // the writer removes the one it made.
        EXPECT_EQ(ops.files, (std::map<std::string, std::string>{{"d/x.tvr", "old"}}));
    }
}

TEST(AtomicWrite, TakenTemporaryNameFallsBackToProcessIdAndSharedCounter) {
    FakeOps ops;
    ops.files["d/x.tvr.tmp"] = "stale";
    ASSERT_TRUE(write_file_atomic(ops, path_from_utf8("d/x.tvr"), "one"));
    ASSERT_TRUE(write_file_atomic(ops, path_from_utf8("d/x.tvr"), "two"));
    ASSERT_EQ(ops.created.size(), 2u);
    const std::string prefix = "d/x.tvr.tmp.4120.";
    ASSERT_TRUE(ops.created[0].starts_with(prefix)) << ops.created[0];
    ASSERT_TRUE(ops.created[1].starts_with(prefix)) << ops.created[1];
    const auto n0 = std::stoull(ops.created[0].substr(prefix.size()));
    const auto n1 = std::stoull(ops.created[1].substr(prefix.size()));
    // Only the order is checked, since the counter is shared within the process and other writes
    // may already have moved it. The taken file keeps its content, because it may not belong to
    // this writer.
    EXPECT_GT(n1, n0);
    EXPECT_EQ(ops.files, (std::map<std::string, std::string>{{"d/x.tvr", "two"}, {"d/x.tvr.tmp", "stale"}}));
}

TEST(AtomicWrite, WritesNewAndReplacesExistingInKoreanFolder) {
    TempFolder dir;
    const auto target = dir / "내 매크로.tvr";
    ASSERT_TRUE(write_file_atomic(target, "첫 내용"));
    EXPECT_EQ(read_bytes(target), "첫 내용");
    const std::string big(300000, 'z');
    ASSERT_TRUE(write_file_atomic(target, big));
    EXPECT_EQ(read_bytes(target), big);
    ASSERT_TRUE(write_file_atomic(target, ""));
    EXPECT_EQ(read_bytes(target), "");
    EXPECT_EQ(dir.names(), std::set<std::string>{"내 매크로.tvr"});
}

TEST(AtomicWrite, MissingFolderFailsAndCreatesNothing) {
    TempFolder dir;
    // The writer does not create the folder for its target.
    const auto r = write_file_atomic(dir / "없는 폴더/x.tvr", "data");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_TRUE(dir.names().empty());
}

TEST(AtomicWrite, StaleTemporaryFileDoesNotBlockAndIsLeftAlone) {
    TempFolder dir;
    write_bytes(dir / "x.tvr.tmp", "left by a crash");
    ASSERT_TRUE(write_file_atomic(dir / "x.tvr", "saved"));
    EXPECT_EQ(read_bytes(dir / "x.tvr"), "saved");
    EXPECT_EQ(read_bytes(dir / "x.tvr.tmp"), "left by a crash");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"x.tvr", "x.tvr.tmp"}));
}

TEST(AtomicWrite, FailedRenameRemovesTemporaryFile) {
    TempFolder dir;
    // A folder in the target's place cannot be replaced by a file.
    std::filesystem::create_directory(dir / "x.tvr");
    // Content inside the folder lets the last check see that it was neither emptied nor swapped.
    write_bytes(dir / "x.tvr" / "inside", "keep");
    const auto r = write_file_atomic(dir / "x.tvr", "data");
    ASSERT_FALSE(r);
    EXPECT_EQ(dir.names(), std::set<std::string>{"x.tvr"});
    EXPECT_EQ(read_bytes(dir / "x.tvr" / "inside"), "keep");
}

TEST(AtomicWrite, ConcurrentWritersLeaveOneWholeContent) {
    TempFolder dir;
    const auto target = dir / "같은 파일.json";
    // Different letters and lengths make any mixture of the two contents, or a cut-off one,
    // unequal to both.
    const std::string a(50000, 'a');
    const std::string b(70000, 'b');
    const auto writer = [&](const std::string& content) {
        for (int i = 0; i < 40; ++i) {
            auto r = write_file_atomic(target, content);
            EXPECT_TRUE(r) << r.error().message << " " << r.error().detail;
        }
    };
    {
        // Both threads are joined at the end of this block, so the file is read only after the
        // last write. The strings live outside it and may be passed by reference.
        std::jthread t1(writer, std::cref(a));
        std::jthread t2(writer, std::cref(b));
    }
    const auto content = read_bytes(target);
    EXPECT_TRUE(content == a || content == b);
    EXPECT_EQ(dir.names(), std::set<std::string>{"같은 파일.json"});
}

TEST(BackupPath, NamesFollowStemAndExtension) {
    // The number goes before the last extension only, so "a.b.tvr" gives "a.b.bak2.tvr". A name
    // that is just a dot and letters counts as having no extension, so for ".tvr" the number goes
    // at the end.
    const struct {
        const char* target;
        unsigned n;
        const char* backup;
    } cases[] = {
        {"내 매크로.tvr", 1, "내 매크로.bak1.tvr"},
        {"x.tvr", 2, "x.bak2.tvr"},
        {"x", 2, "x.bak2"},
        {"a.b.tvr", 2, "a.b.bak2.tvr"},
        {".tvr", 2, ".tvr.bak2"},
        {"d/x.json", 3, "d/x.bak3.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backup_path(path_from_utf8(c.target), c.n), path_from_utf8(c.backup)) << c.target;
}

TEST(RotateBackups, ShiftsGenerationsAndCopiesTarget) {
    struct Case {
        std::vector<int> existing;  // backup generations present before
        std::map<int, std::string> after;
    };
    // Three generations are kept. With 1 and 3 present, b1 moves to 2 and b3 stays, since there
    // was no 2 to push it out. With all three present, b2 takes the place of b3, which is lost.
    // With only 2 present, it still moves to 3, and the target fills 1.
    const Case cases[] = {
        {{}, {{1, "now"}}},
        {{1, 3}, {{1, "now"}, {2, "b1"}, {3, "b3"}}},
        {{1, 2, 3}, {{1, "now"}, {2, "b1"}, {3, "b2"}}},
        {{2}, {{1, "now"}, {3, "b2"}}},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        const auto target = dir / "내 매크로.tvr";
        write_bytes(target, "now");
        for (int n : c.existing)
            write_bytes(backup_path(target, static_cast<unsigned>(n)), "b" + std::to_string(n));
        ASSERT_TRUE(rotate_backups(target));
        // The target is copied, not moved, so it is still there if the save that follows fails.
        EXPECT_EQ(read_bytes(target), "now");
        std::map<int, std::string> after;
        // Looks one past the last generation, to catch a rotation that pushes b3 on to 4.
        for (int n = 1; n <= 4; ++n) {
            const auto p = backup_path(target, static_cast<unsigned>(n));
            if (std::filesystem::exists(p)) after[n] = read_bytes(p);
        }
        EXPECT_EQ(after, c.after);
    }
}

TEST(RotateBackups, NothingToDoForMissingTargetOrFolder) {
    TempFolder dir;
    ASSERT_TRUE(rotate_backups(dir / "x.tvr"));
    std::filesystem::create_directory(dir / "y.tvr");
    // A folder under the target's name is no file to back up; like a missing target, it counts as
    // success.
    ASSERT_TRUE(rotate_backups(dir / "y.tvr"));
    EXPECT_EQ(dir.names(), std::set<std::string>{"y.tvr"});
}

TEST(UniqueFilePath, SkipsTakenNames) {
    TempFolder dir;
    auto p = unique_file_path(dir.path(), "내 매크로", ".tvr");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, dir / "내 매크로.tvr");
    write_bytes(dir / "내 매크로.tvr", "");
    // With the plain name and (2) both taken, the search goes on to (3). Empty files are enough,
    // as only the name matters.
    write_bytes(dir / "내 매크로 (2).tvr", "");
    p = unique_file_path(dir.path(), "내 매크로", ".tvr");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, dir / "내 매크로 (3).tvr");
    // A folder takes a name just as a file does, and an empty extension leaves nothing after the
    // number.
    std::filesystem::create_directory(dir / "폴더");
    p = unique_file_path(dir.path(), "폴더", "");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, dir / "폴더 (2)");
}

#ifndef _WIN32
TEST(UniqueFilePath, CheckThatFailsOtherwiseThanNotFoundIsNoFreeName) {
    TempFolder dir;
    // A folder reached through a link loop: whether the name exists cannot be
    // known, so it must not be handed out as free (a rename would replace it).
    std::filesystem::create_directory_symlink(dir / "loop", dir / "loop");
    const auto p = unique_file_path(dir / "loop", "x", ".tvr");
    ASSERT_FALSE(p);
    EXPECT_FALSE(p.error().message.empty());
}
#endif

}  // namespace
}  // namespace tav::tvr
