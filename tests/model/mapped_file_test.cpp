/*
 * Writes files into a temporary folder, opens them with MappedFile::open under a size limit, and
 * compares the mapped bytes with what was written. It also covers who holds the mapping after a
 * move, and the paths for which open gives nothing.
 */
#include "core/mapped_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/storage_support.h"

namespace tav {
namespace {

using test::TempFolder;
using test::write_bytes;

// Several pages, zero bytes and every byte value among them.
std::string sample_bytes() {
    // That is 12305 bytes, so the last page is only partly filled.
    std::string bytes(3 * 4096 + 17, '\0');
    // 131 is odd, so 256 bytes in a row take 256 different values: 0, 131, 6 and so on.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) % 256);
    return bytes;
}

TEST(MappedFile, HoldsTheFileBytesAndMovesWithThem) {
    // Declared before the mappings, so it is destroyed after them.
    TempFolder folder;
    const auto path = folder / "글꼴 캐시.bin";
    const std::string expected = sample_bytes();
    write_bytes(path, expected);

    auto file = MappedFile::open(path, expected.size());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->bytes(), expected);

    // Moved, the bytes go with the object; a move over a mapped one lets the old go.
    std::vector<MappedFile> kept;
    kept.push_back(std::move(*file));
    // The moved-from object is read on purpose: it must report no bytes instead of still pointing
    // at the mapping it gave away.
    EXPECT_TRUE(file->bytes().empty());
    EXPECT_EQ(kept.front().bytes(), expected);
    auto other = MappedFile::open(path, expected.size());
    ASSERT_TRUE(other);
    kept.front() = std::move(*other);
    EXPECT_EQ(kept.front().bytes(), expected);
}

TEST(MappedFile, NoneForWhatCannotBeMapped) {
    TempFolder folder;
    write_bytes(folder / "empty", "");
    write_bytes(folder / "large", std::string(100, 'x'));
    std::filesystem::create_directory(folder / "folder");
    struct Case {
        const char* what;
        const char* name;
        std::size_t max_bytes;
    };
    // The limit of 99 is one byte short of the 100 in "large".
    const Case cases[] = {
        {"a missing file", "missing", 1000},
        {"an empty file", "empty", 1000},
        {"a file over the limit", "large", 99},
        {"a folder", "folder", 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(MappedFile::open(folder / c.name, c.max_bytes));
    }
    // At the limit it maps.
    const auto at_limit = MappedFile::open(folder / "large", 100);
    ASSERT_TRUE(at_limit);
    EXPECT_EQ(at_limit->bytes().size(), 100u);
}

}  // namespace
}  // namespace tav
