/*
 * Checks how the saved state is read, written and recovered, with a fake sealer standing in for
 * the system one. read_state_file turns text into a complete StateFile or an error, while
 * load_state_file starts from a path and also deals with missing, broken or unreadable files and
 * with tokens still stored plain. write_state_json goes the other way, and its output is compared
 * byte for byte, so key order, indentation and the absence of a final newline are part of the
 * format. Tests that touch the disk each use their own TempFolder, so they share nothing and can
 * run in any order.
 */
#include "state/state_file.h"

#include <gtest/gtest.h>

#include "core/path.h"
#include "model/storage_support.h"

namespace tav {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// Seals by XOR with a per-"user" key and a tag, so another user's fake cannot
// open it; can also refuse to seal at all.
class FakeProtector final : public TokenProtector {
  public:
    explicit FakeProtector(std::uint8_t key = 0x5A, bool can_seal = true) : key_(key), can_seal_(can_seal) {}

    // The key goes in front as a tag so that unprotect can tell its own output from another key's;
    // XOR alone would turn foreign bytes into garbage instead of refusing them. With key 0x5A, "A"
    // (0x41) becomes the bytes 5A 1B.
    std::optional<std::vector<std::uint8_t>> protect(std::string_view plain) override {
        // Null means that nothing could be sealed. It differs from sealing an empty text, which
        // gives the tag byte alone.
        if (!can_seal_) return std::nullopt;
        std::vector<std::uint8_t> out{key_};
        for (char c : plain) out.push_back(static_cast<std::uint8_t>(c) ^ key_);
        return out;
    }
    // The empty check comes first so that sealed[0] is in bounds. The loop starts at 1 to skip the
    // tag, and a second XOR with the same key undoes the first, so 5A 1B gives "A" again.
    std::optional<std::string> unprotect(std::span<const std::uint8_t> sealed) override {
        if (sealed.empty() || sealed[0] != key_) return std::nullopt;
        std::string out;
        for (std::size_t i = 1; i < sealed.size(); ++i) out.push_back(static_cast<char>(sealed[i] ^ key_));
        return out;
    }

  private:
    std::uint8_t key_;
    bool can_seal_;
};

// A state with nothing set still writes the known keys: null for last_file and geometry, empty
// strings, lists or objects for the rest.
constexpr const char* kDefaultsText =
    "{\n"
    "  \"last_file\": null,\n"
    "  \"recent\": [],\n"
    "  \"cloud\": {\n"
    "    \"email\": \"\",\n"
    "    \"token\": \"\"\n"
    "  },\n"
    "  \"cloud_sent\": {},\n"
    "  \"cloud_rev\": {},\n"
    "  \"geometry\": null\n"
    "}";

TEST(StateFile, EmptyObjectLoadsDefaultsAndSavesEveryKey) {
    TempFolder dir;
    FakeProtector fake;
    auto state = read_state_file("{}", fake);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->last_file);
    EXPECT_TRUE(state->recent.empty());
    EXPECT_TRUE(state->geometry.is_null());
    EXPECT_TRUE(state->extra.empty());
    const auto path = dir / "tavrune_state.json";
    ASSERT_TRUE(write_state_json(path, *state, fake));
    EXPECT_EQ(read_bytes(path), kDefaultsText);
}

TEST(StateFile, RoundTripKeepsUnknownKeysAfterTheRecordInKeyOrder) {
    TempFolder dir;
    FakeProtector fake;
    const auto path = dir / "tavrune_state.json";
    StateFile s;
    s.last_file = path_from_utf8("C:\\문서\\tavrune\\내 매크로.tvr");
    s.recent = {path_from_utf8("C:\\문서\\tavrune\\내 매크로.tvr"), path_from_utf8("D:\\작업\\b.tvr")};
    s.cloud = Cloud{"user@example.com", "secret-token-123"};
    s.cloud_sent = {{"macros", "abc"}};
    s.cloud_rev = {{"macros", -7}};
    s.geometry = geometry_text({120, 80, 1164, 681});
    // Given in the order x, telemetry, install_id; the save must put them in key order after
    // geometry, as install_id, telemetry, x.
    s.extra =
        *json_parse(R"({"x": 1, "telemetry": false, "install_id": "0123456789abcdef0123456789abcdef"})");
    ASSERT_TRUE(write_state_json(path, s, fake));

    const std::string text = read_bytes(path);
    // Sealing the token a second time predicts what the file holds. This works only with a
    // protector whose output depends on nothing but its key and input.
    const std::string sealed = *seal_token(fake, "secret-token-123");
    EXPECT_EQ(text,
              "{\n"
              "  \"last_file\": \"C:\\\\문서\\\\tavrune\\\\내 매크로.tvr\",\n"
              "  \"recent\": [\n"
              "    \"C:\\\\문서\\\\tavrune\\\\내 매크로.tvr\",\n"
              "    \"D:\\\\작업\\\\b.tvr\"\n"
              "  ],\n"
              "  \"cloud\": {\n"
              "    \"email\": \"user@example.com\",\n"
              "    \"token\": \"" +
                  sealed +
                  "\"\n"
                  "  },\n"
                  "  \"cloud_sent\": {\n"
                  "    \"macros\": \"abc\"\n"
                  "  },\n"
                  "  \"cloud_rev\": {\n"
                  "    \"macros\": -7\n"
                  "  },\n"
                  "  \"geometry\": \"120x80+1164+681\",\n"
                  "  \"install_id\": \"0123456789abcdef0123456789abcdef\",\n"
                  "  \"telemetry\": false,\n"
                  "  \"x\": 1\n"
                  "}");
    EXPECT_EQ(text.find("secret-token"), std::string::npos);
    // The prefix is added by seal_token, as FakeProtector itself adds only its key byte. It is
    // what separates a sealed token from a plain one when the file is read back.
    EXPECT_TRUE(sealed.starts_with("dpapi:"));

    auto back = read_state_file(text, fake);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->last_file, s.last_file);
    EXPECT_EQ(back->recent, s.recent);
    EXPECT_EQ(back->cloud.email, "user@example.com");
    EXPECT_EQ(back->cloud.token, "secret-token-123");
    EXPECT_EQ(back->cloud_sent, s.cloud_sent);
    EXPECT_EQ(back->cloud_rev, s.cloud_rev);
    EXPECT_TRUE(json_equal(back->geometry, s.geometry));
    EXPECT_TRUE(json_equal(back->extra, s.extra));
    ASSERT_TRUE(write_state_json(path, *back, fake));
    // The seal is deterministic here, so the second save is byte-identical.
    EXPECT_EQ(read_bytes(path), text);
}

TEST(StateFile, InvalidFilesAreRefusedWhole) {
    // One bad known field is enough to refuse the whole file, not just that field.
    // 9223372036854775808 is one past INT64_MAX, a known key may not appear twice even when both
    // values are valid, and the byte \xff can't occur in UTF-8.
    const char* cases[] = {
        "",
        "[]",
        "null",
        R"({"cloud": null})",
        R"({"cloud_rev": {"a": 1.5}})",
        R"({"cloud_rev": {"a": 9223372036854775808}})",
        R"({"cloud_rev": {"a": "1"}})",
        R"({"recent": ["a"], "recent": ["b"]})",
        R"({"geometry": 1, "geometry": 2})",
        R"({"recent": [1]})",
        R"({"recent": "a"})",
        R"({"last_file": 5})",
        R"({"cloud_sent": {"a": 1}})",
        R"({"cloud": {"email": 1}})",
        R"({"x": 1} trailing)",
        "{\"recent\": [\"\xff\"]}",
    };
    FakeProtector fake;
    for (const char* text : cases) EXPECT_FALSE(read_state_file(text, fake)) << text;
}

TEST(StateFile, ToleratesUnknownAndRepeatedExtraKeys) {
    FakeProtector fake;
    // Unknown keys get looser treatment than known ones: the repeated x is no error and its last
    // value, 2, wins, and the unknown key inside cloud doesn't spoil the email beside it.
    auto s = read_state_file(
        R"({"x": 1, "x": 2, "cloud": {"email": "a@b", "other": 5}, "cloud_rev": {"a": -9223372036854775808},)"
        R"( "geometry": [1, 2, 3, 4], "last_file": null})",
        fake);
    ASSERT_TRUE(s) << s.error().detail;
    EXPECT_TRUE(json_equal(s->extra, *json_parse(R"({"x": 2})")));
    EXPECT_EQ(s->cloud.email, "a@b");
    EXPECT_EQ(s->cloud.token, "");
    EXPECT_EQ(s->cloud_rev.at("a"), INT64_MIN);
    // A list holds the two pairs in the opposite order to WindowRect, so [1, 2, 3, 4] reads as {3,
    // 4, 1, 2}.
    EXPECT_EQ(parse_geometry(s->geometry), (WindowRect{3, 4, 1, 2}));
}

TEST(StateFile, BadFileIsKeptAsBadCopyAndDefaultsAreUsed) {
    TempFolder dir;
    FakeProtector fake;
    const auto path = dir / "tavrune_state.json";
    // An older bad copy is already there, to show that the newer one replaces it instead of
    // failing on the existing name.
    write_bytes(dir / "tavrune_state.json.bad", "older bad copy");
    // Broken only by the second "recent". The first list and install_id are well formed, so the
    // empty state checked below proves that nothing read before the error leaks into the result.
    const std::string broken = R"({"recent": ["C:\\a.tvr"], "recent": [], "install_id": "x"})";
    write_bytes(path, broken);
    const auto load = load_state_file(path, fake);
    EXPECT_EQ(load.outcome, StateLoad::Outcome::invalid);
    EXPECT_FALSE(load.detail.empty());
    EXPECT_TRUE(load.state.recent.empty());
    EXPECT_TRUE(load.state.extra.empty());
    EXPECT_EQ(read_bytes(dir / "tavrune_state.json.bad"), broken);
    EXPECT_EQ(read_bytes(path), broken);  // nothing written over it here

    // A file that isn't there has its own outcome, and no bad copy may appear for it.
    EXPECT_EQ(load_state_file(dir / "없음.json", fake).outcome, StateLoad::Outcome::missing);
    EXPECT_FALSE(std::filesystem::exists(dir / "없음.json.bad"));
}

TEST(StateFile, UnreadableFileIsMovedAside) {
    TempFolder dir;
    FakeProtector fake;
    const auto path = dir / "tavrune_state.json";
    std::filesystem::create_directory(path);  // reading a folder fails
    const auto load = load_state_file(path, fake);
    EXPECT_EQ(load.outcome, StateLoad::Outcome::unreadable);
    // An invalid file is copied and stays in place, but one that can't be read is moved, which
    // leaves the path free for a later save.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(dir / "tavrune_state.json.bad"));
}

TEST(StateFile, ByteOrderMarkIsSkipped) {
    TempFolder dir;
    FakeProtector fake;
    const auto path = dir / "tavrune_state.json";
    // EF BB BF is the UTF-8 byte order mark. JSON doesn't count it as white space, so it has to go
    // before the text is parsed.
    write_bytes(path, "\xEF\xBB\xBF{\"recent\": [\"a.tvr\"]}");
    const auto load = load_state_file(path, fake);
    ASSERT_EQ(load.outcome, StateLoad::Outcome::loaded) << load.detail;
    EXPECT_EQ(load.state.recent, std::vector<std::filesystem::path>{path_from_utf8("a.tvr")});
}

TEST(StateFile, TokenIsNeverStoredInTheClear) {
    TempFolder dir;
    const auto path = dir / "tavrune_state.json";
    // Two keys play two users: what `me` seals starts with 0x5A, and `other_user` refuses it
    // because it expects 0x33.
    FakeProtector me(0x5A);
    FakeProtector other_user(0x33);

    // A plain token from an older file is taken and written back sealed at once.
    write_bytes(path, R"({"cloud": {"email": "a@b", "token": "plain-old-token"}, "x": 1})");
    // Loading has a side effect here: it rewrites the file. The text checked next is therefore
    // read from disk again, and the unknown key x must have survived the rewrite.
    auto load = load_state_file(path, me);
    ASSERT_EQ(load.outcome, StateLoad::Outcome::loaded);
    EXPECT_EQ(load.state.cloud.token, "plain-old-token");
    std::string text = read_bytes(path);
    EXPECT_EQ(text.find("plain-old-token"), std::string::npos) << text;
    EXPECT_NE(text.find("\"token\": \"dpapi:"), std::string::npos) << text;
    EXPECT_NE(text.find("\"x\": 1"), std::string::npos);

    // Sealed by someone else, or damaged: signed out, never sent.
    auto foreign = read_state_file(text, other_user);
    // A token that won't open is not a file error. The read succeeds and keeps the email, and only
    // the token becomes empty.
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->cloud.token, "");
    EXPECT_EQ(foreign->cloud.email, "a@b");
    // "!" is not a base64 character, so this fails even though `me` holds the right key.
    auto damaged = read_state_file(R"({"cloud": {"email": "a@b", "token": "dpapi:!!notbase64"}})", me);
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->cloud.token, "");

    // When the system cannot seal, the token is left out, not written plain.
    FakeProtector broken(0x5A, false);
    StateFile s;
    s.cloud = Cloud{"a@b", "fresh-token"};
    // The save still reports success, because a missing seal must not cost the user the rest of
    // the state.
    ASSERT_TRUE(write_state_json(path, s, broken));
    text = read_bytes(path);
    EXPECT_EQ(text.find("fresh-token"), std::string::npos);
    EXPECT_NE(text.find("\"token\": \"\""), std::string::npos);
    EXPECT_NE(text.find("\"email\": \"a@b\""), std::string::npos);
}

TEST(StateFile, WriteFailures) {
    TempFolder dir;
    FakeProtector fake;
    StateFile s;
    // The parent folder doesn't exist and saving doesn't create it. Only the start of the message
    // is compared, leaving the rest free to give a reason.
    auto r = write_state_json(dir / "없는 폴더/tavrune_state.json", s, fake);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("tavrune_state.json 파일을 저장하지 못했습니다. "))
        << r.error().message;

#ifndef _WIN32
    // A POSIX path is raw bytes, so a name can be invalid UTF-8 and have no JSON form. Windows
    // paths are made of wide characters, so this case is left out there.
    s.recent = {std::filesystem::path(std::string("bad\xff.tvr"))};
    r = write_state_json(dir / "tavrune_state.json", s, fake);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("저장 형식 오류. ")) << r.error().message;
    // The format error has to come before anything reaches the disk: neither the state file nor a
    // temporary one may remain.
    EXPECT_TRUE(dir.names().empty());
#endif
}

TEST(StateFile, GeometryText) {
    // The text lists the WindowRect members in order, and a minus sign simply stays with its
    // number, so -8, -8 starts the text as "-8x-8".
    EXPECT_EQ(geometry_text({120, 80, 1164, 681}), "120x80+1164+681");
    EXPECT_EQ(geometry_text({-8, -8, 1164, 681}), "-8x-8+1164+681");
    // Outer white space and a leading plus are accepted, and a list is read with its last pair
    // first. Refused are a missing or a fifth number, a wrong separator, an empty number,
    // 2147483648 (one past the signed 32-bit maximum), null, and a list with 1.0, since a float
    // doesn't count as an integer even when it is whole.
    const struct {
        Json value;
        std::optional<WindowRect> rect;
    } cases[] = {
        {Json("120x80+1164+681"), WindowRect{120, 80, 1164, 681}},
        {Json("-8x-8+1164+681"), WindowRect{-8, -8, 1164, 681}},
        {Json("  120x80+1164+681\n"), WindowRect{120, 80, 1164, 681}},
        {Json("+5x6+7+8"), WindowRect{5, 6, 7, 8}},
        {*json_parse("[1164, 681, 120, 80]"), WindowRect{120, 80, 1164, 681}},
        {Json("120x80+1164"), std::nullopt},
        {Json("120x80+1164+681+1"), std::nullopt},
        {Json("120+80+1164+681"), std::nullopt},
        {Json("120x80++681"), std::nullopt},
        {Json("2147483648x0+1+1"), std::nullopt},
        {Json(), std::nullopt},
        {*json_parse("[1, 2, 3]"), std::nullopt},
        {*json_parse("[1.0, 2, 3, 4]"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_geometry(c.value), c.rect) << c.value.dump();
}

TEST(StateFile, BuiltFromTheEngineFields) {
    const std::optional<std::filesystem::path> current = path_from_utf8("a.tvr");
    const std::vector<std::filesystem::path> recent = {path_from_utf8("a.tvr")};
    const std::string email = "e@x";
    const std::string token = "t";
    const std::unordered_map<std::string, std::string> sent = {{"k", "v"}};
    const std::unordered_map<std::string, std::int64_t> rev = {{"k", 3}};
    const Json extra = *json_parse(R"({"telemetry": true})");
    std::optional<WindowRect> window = WindowRect{10, 20, 800, 600};
    // The values are matched by position, and email and token have the same type, so swapping them
    // would still compile. Their different values, "e@x" and "t", make the checks below catch
    // that.
    StateFile s = build_state_file({current, recent, email, token, sent, rev, window, extra});
    EXPECT_EQ(s.last_file, current);
    EXPECT_EQ(s.recent, recent);
    EXPECT_EQ(s.cloud.email, email);
    EXPECT_EQ(s.cloud.token, token);
    EXPECT_EQ(s.cloud_sent, sent);
    EXPECT_EQ(s.cloud_rev, rev);
    EXPECT_TRUE(json_equal(s.geometry, Json("10x20+800+600")));
    EXPECT_TRUE(json_equal(s.extra, extra));
    // Without a rectangle the geometry must be null, not a text made of zeros.
    window.reset();
    EXPECT_TRUE(
        build_state_file({current, recent, email, token, sent, rev, window, extra}).geometry.is_null());
}

}  // namespace
}  // namespace tav
