// Real Win32 behaviour of the atomic writer under Wine: wide Korean paths, a
// target held open by another program, and the system's own error text.
#include <gtest/gtest.h>
#include <windows.h>

#include "model/storage_support.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"

namespace tav::tvr {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// Leaves out FILE_SHARE_DELETE, so while the handle is open Windows refuses to replace or delete
// the file. The caller checks for INVALID_HANDLE_VALUE and closes the handle.
HANDLE open_without_delete_sharing(const std::filesystem::path& p) {
    return CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(AtomicWriteWin, KoreanFolderAndFileNames) {
    TempFolder dir;
    std::filesystem::create_directory(dir / "매크로 폴더");
    const auto target = dir / "매크로 폴더/내 매크로.tvr";
    ASSERT_TRUE(write_file_atomic(target, "내용"));
    // Read back through the wide API, not through the C runtime.
    const auto content = read_whole_file(target);
    ASSERT_TRUE(content);
    EXPECT_EQ(*content, "내용");
    // Has to come before the second write, because the backup is a copy of what the target holds
    // at this moment.
    ASSERT_TRUE(rotate_backups(target));
    ASSERT_TRUE(write_file_atomic(target, "새 내용"));
    EXPECT_EQ(read_bytes(dir / "매크로 폴더/내 매크로.bak1.tvr"), "내용");
    EXPECT_EQ(read_bytes(target), "새 내용");
}

TEST(AtomicWriteWin, TargetHeldOpenStaysWholeAndNoTemporaryFileIsLeft) {
    TempFolder dir;
    const auto target = dir / "열린 파일.tvr";
    write_bytes(target, "old content");
    HANDLE held = open_without_delete_sharing(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto r = write_file_atomic(target, "new content");
    // Closed before the first check that can leave the test, so a failure neither leaks the handle
    // nor keeps the temporary folder from being removed.
    CloseHandle(held);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("(os error "), std::string::npos) << r.error().message;
    EXPECT_EQ(read_bytes(target), "old content");
    EXPECT_EQ(dir.names(), std::set<std::string>{"열린 파일.tvr"});

    // The same write succeeds once the handle is gone, which shows that the handle alone was in
    // the way.
    ASSERT_TRUE(write_file_atomic(target, "new content"));
    EXPECT_EQ(read_bytes(target), "new content");
}

TEST(AtomicWriteWin, EntryKindsAndNotFound) {
    TempFolder dir;
    write_bytes(dir / "파일.txt", "x");
    EXPECT_EQ(entry_kind(dir / "파일.txt"), EntryKind::regular);
    EXPECT_EQ(entry_kind(dir.path()), EntryKind::directory);
    const auto missing = entry_kind(dir / "없음.txt");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
    // Windows reports a missing folder on the way with a different code than a missing file; both
    // must end up as not_found.
    const auto missing_folder = entry_kind(dir / "없는 폴더/x.txt");
    ASSERT_FALSE(missing_folder);
    EXPECT_TRUE(missing_folder.error().not_found);
}

TEST(AtomicWriteWin, AppendSharesTheFileWithOtherWriters) {
    TempFolder dir;
    const auto log = dir / "tavrune.log";
    ASSERT_TRUE(append_to_file(log, "하나\n"));
    // With this writer open, the next append succeeds only if its own open also allows others to
    // write. The file must already exist here, so the first append had to create it.
    HANDLE other =
        CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(append_to_file(log, "둘\n"));
    CloseHandle(other);
    // Both lines in order, with the line ends kept as single bytes.
    EXPECT_EQ(read_bytes(log), "하나\n둘\n");
}

}  // namespace
}  // namespace tav::tvr
