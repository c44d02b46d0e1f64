/*
 * Checks placeholder filling in fmt, and that UTF-8 file names keep their text when turned into
 * paths and back through a real directory.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/path.h"
#include "core/text.h"

namespace tav {
namespace {

TEST(Fmt, FillsPlaceholdersInOrder) {
    struct Case {
        std::string got;
        std::string want;
    };
    // Counts need not match: a placeholder without an argument stays as "{}", and an argument
    // without a placeholder is dropped.
    const Case cases[] = {
        {fmt("완료: {}", std::string("매크로 1")), "완료: 매크로 1"},
        {fmt("{} ({})", "이름", 2), "이름 (2)"},
        {fmt("{}번째 동작에서 실패\n  {}\n\n{}", 3, "a", "b"), "3번째 동작에서 실패\n  a\n\nb"},
        {fmt("{} {}", 1), "1 {}"},
        {fmt("{}", -7LL), "-7"},
        {fmt("{}", 0.25), "0.25"},
        {fmt("none", 5), "none"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Path, KoreanNamesSurviveTheRoundTrip) {
    const std::string name = "내 매크로.tvr";
    const auto dir = std::filesystem::temp_directory_path() / path_from_utf8("tav 경로 시험");
    std::filesystem::create_directories(dir);
    const auto file = dir / path_from_utf8(name);
    { std::ofstream(file) << "x"; }
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(file_name_utf8(file), name);
    bool found = false;
    // Reads the name as the file system lists it, which would differ if the path had been made in
    // the wrong encoding.
    for (const auto& e : std::filesystem::directory_iterator(dir)) found |= file_name_utf8(e.path()) == name;
    EXPECT_TRUE(found);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tav
