// The account token sealed for real with DPAPI under Wine, in a Korean folder.
#include <gtest/gtest.h>

#include "model/storage_support.h"
#include "state/state_file.h"
#include "state/token_protect.h"

namespace tav {
namespace {

// Takes the real sealer through seal_token and open_token, so it needs a system that provides
// DPAPI.
TEST(StateFileWin, DpapiSealsAndOpensTheToken) {
    const auto dpapi = make_platform_token_protector();
    const auto sealed = seal_token(*dpapi, "진짜-토큰-123");
    ASSERT_TRUE(sealed);
    EXPECT_TRUE(sealed->starts_with("dpapi:"));
    EXPECT_EQ(sealed->find("123"), std::string::npos);
    const auto opened = open_token(*dpapi, *sealed);
    EXPECT_EQ(opened.token, "진짜-토큰-123");
    // Must stay false for text that carried a seal; true would make it look like an old plain
    // token.
    EXPECT_FALSE(opened.was_plain);

    // Bytes DPAPI did not seal do not open.
    EXPECT_EQ(open_token(*dpapi, "dpapi:AAECAwQFBgcICQ==").token, "");
}

TEST(StateFileWin, StateFileKeepsOnlyTheSealedToken) {
    test::TempFolder dir;
    // The folder has to exist first, since write_state_json fails when the parent is missing.
    std::filesystem::create_directory(dir / "실행 폴더");
    const auto path = dir / "실행 폴더/tavrune_state.json";
    StateFile s;
    s.cloud = Cloud{"사용자@example.com", "secret-token-xyz"};
    // This file is never created: a recent path must survive loading even when nothing is there.
    s.recent = {dir / "매크로/내 매크로.tvr"};
    // No protector is passed to the save or the load, so the default one is tested in both
    // directions.
    ASSERT_TRUE(write_state_json(path, s));
    const std::string text = test::read_bytes(path);
    EXPECT_EQ(text.find("secret-token"), std::string::npos) << text;

    const auto load = load_state_file(path);
    ASSERT_EQ(load.outcome, StateLoad::Outcome::loaded) << load.detail;
    EXPECT_EQ(load.state.cloud.token, "secret-token-xyz");
    EXPECT_EQ(load.state.cloud.email, "사용자@example.com");
    EXPECT_EQ(load.state.recent, s.recent);
}

}  // namespace
}  // namespace tav
