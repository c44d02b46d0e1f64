/*
 * Checks that replace_settings keeps the current macro_dir, whatever the incoming settings say,
 * while other values such as the theme still come from the incoming side.
 */
#include <gtest/gtest.h>

#include "settings/settings.h"

namespace tav {
namespace {

TEST(Settings, ReplaceKeepsThisPcsMacroFolder) {
    // When the current settings have no macro_dir the result is empty, not the incoming folder.
    // Backslashes are doubled in the JSON as well as in the plain literals, so both sides mean a
    // single one.
    const struct {
        const char* current;
        const char* incoming;
        const char* macro_dir;
    } cases[] = {
        {R"({"macro_dir": "D:\\내 매크로"})", R"({"macro_dir": "E:\\다른 PC"})", "D:\\내 매크로"},
        {R"({"macro_dir": ""})", R"({"macro_dir": "E:\\다른 PC"})", ""},
        {"{}", R"({"macro_dir": "E:\\다른 PC"})", ""},
        {R"({"macro_dir": "D:\\x"})", "{}", "D:\\x"},
    };
    for (const auto& c : cases) {
        Settings current = *json_parse(c.current);
        replace_settings(current, *json_parse(c.incoming));
        EXPECT_EQ(json_get_str(current, "macro_dir"), c.macro_dir) << c.current << " <- " << c.incoming;
    }
    Settings current = settings_with_defaults(*json_parse(R"({"macro_dir": "D:\\x"})"));
    replace_settings(current, *json_parse(R"({"macro_dir": "E:\\y", "theme": "light"})"));
    EXPECT_EQ(json_get_str(current, "theme"), "light");
}

}  // namespace
}  // namespace tav
