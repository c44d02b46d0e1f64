// The tray menu's entries and the meaning of its items and states.
#include <gtest/gtest.h>

#include "tray/tray_menu.h"

namespace tav::tray {
namespace {

// Cutting comes before doubling: a name is cut to 28 characters, then each ampersand left is
// doubled, because Windows menus take a single one as the mark of an access key. So 27 x's and
// "&B" become 27 x's and "&&", 29 characters in all. The Hangul case shows that characters are
// counted, not UTF-8 bytes.
TEST(TrayMenu, LabelsAreCutAndShowAmpersands) {
    struct Case {
        std::string name, label;
    };
    const Case cases[] = {
        {"A&B", "A&&B"},
        {"&&", "&&&&"},
        {std::string(40, 'x'), std::string(28, 'x')},
        {"가나다라마바사아자차카타파하가나다라마바사아자차카타파하가나", "가나다라마바사아자차카타파하가나다라마바사아자차카타파하"},
        {std::string(27, 'x') + "&B", std::string(27, 'x') + "&&"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(menu_label(c.name), c.label) << c.name;
}

TEST(TrayMenu, EntriesCarryTheirPlaceAndWholeName) {
    std::vector<std::string> names;
    for (int i = 0; i < 11; ++i) names.push_back("매크로 " + std::to_string(i));
    // A duplicate name, so that only the index in the id can tell entries 0 and 1 apart.
    names[1] = names[0];
    names[2] = std::string(40, 'n') + "&";
    const auto entries = macro_entries(names);
    // Eleven names go in, but the menu takes the first eight.
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[0], (MacroEntry{"run:0:매크로 0", "매크로 0"}));
    EXPECT_EQ(entries[1], (MacroEntry{"run:1:매크로 0", "매크로 0"}));
    // The label is cut, the id is not: it holds all 41 characters, so the command can still name
    // the macro exactly.
    EXPECT_EQ(entries[2].id, "run:2:" + names[2]);
    EXPECT_EQ(entries[7].id, "run:7:매크로 7");
    EXPECT_EQ(shown_names(names).size(), 8u);
    EXPECT_TRUE(macro_entries({}).empty());

    // The id leads back to the same macro, its whole name included.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto command = command_for_item(entries[i].id);
        ASSERT_TRUE(command && std::holds_alternative<tray_cmd::RunMacro>(*command));
        const auto& run = std::get<tray_cmd::RunMacro>(*command);
        EXPECT_EQ(run.index, i);
        EXPECT_EQ(run.name, names[i]);
    }
}

TEST(TrayMenu, ItemIdsToCommands) {
    EXPECT_TRUE(std::holds_alternative<tray_cmd::Show>(*command_for_item("show")));
    EXPECT_TRUE(std::holds_alternative<tray_cmd::Stop>(*command_for_item("stop")));
    EXPECT_TRUE(std::holds_alternative<tray_cmd::Quit>(*command_for_item("quit")));
    EXPECT_TRUE(std::holds_alternative<tray_cmd::ToggleTurbo>(*command_for_item("turbo")));
    // The name starts after the second colon and may hold colons itself: "run:3:a:b" gives the
    // name "a:b".
    const auto colon = command_for_item("run:3:a:b");
    ASSERT_TRUE(colon);
    EXPECT_EQ(std::get<tray_cmd::RunMacro>(*colon).name, "a:b");
    EXPECT_EQ(std::get<tray_cmd::RunMacro>(*command_for_item("run:0:")).name, "");
    // The index must be all digits and a second colon must follow it, so "run:1a:b" and "run:1"
    // give no command, while "run:0:" above is a valid id with an empty name.
    for (const char* id : {"", "Show", "run:", "run:x:a", "run::a", "run:1", "run:-1:a", "run:1a:b", "separator"}) {
        EXPECT_FALSE(command_for_item(id)) << id;
    }
}

TEST(TrayMenu, StatesSelectTheDotAndTheAutoFireCheck) {
    struct Case {
        const char* state;
        std::uint32_t dot;
        std::optional<bool> check;
    };
    // Matching is exact, so "Running" falls to the same result as "idle". For "running" the check
    // is nullopt, which means the menu item keeps the check it has.
    const Case cases[] = {
        {"running", 0x99D33401u, std::nullopt},
        {"turbo", 0x6A6AF001u, true},
        {"idle", 0, false},
        {"Running", 0, false},
        {"", 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dot_word(c.state), c.dot) << c.state;
        EXPECT_EQ(turbo_check(c.state), c.check) << c.state;
    }
    EXPECT_EQ(start_tooltip(), "tavrune v14.1.2");
}

}  // namespace
}  // namespace tav::tray
