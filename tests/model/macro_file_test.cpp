/*
 * Saves and loads macro files in real temporary folders: a MacroFile is written, its bytes are
 * compared with exact expected text, and the file is read back and compared with the original. Two
 * helpers built directly on zlib unpack what the writer made and pack input for the reader, so a
 * mistake shared by writer and reader would still show. Other tests give the reader damaged or
 * old-style files, follow the backups through several saves and check the labels that describe
 * them. Tests that touch the disk make their own TempFolder and so share no files.
 */
#include "tvr/macro_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <ctime>

#include "model/storage_support.h"
#include "tvr/atomic_write.h"
#include "tvr/backup_label.h"

namespace tav::tvr {
namespace {

using test::read_bytes;
using test::TempFolder;
using test::write_bytes;

// A failed parse marks the test as failed and gives null. The text after EXPECT_TRUE is evaluated
// only when the check fails, so error() is not touched on a good result.
Json parse(std::string_view text) {
    auto v = json_parse(text);
    EXPECT_TRUE(v) << v.error().detail;
    return v ? *v : Json();
}

// Holds what a round trip could easily lose: Korean text, quotes, line breaks, tabs and
// backslashes, a float beside whole numbers, a macro without steps, and top-level keys the format
// does not know. The .tvr test spells out the bytes this gives, so a change here needs the same
// change there.
MacroFile sample_file() {
    MacroFile f;
    f.version = "14.1.2";
    Macro a = new_macro("로그인", {parse(R"({"type":"text","text":"안녕\n\"하세요\"","memo":"탭\t"})"),
                                   parse(R"({"type":"delay","ms":250,"off":true})")});
    set_macro_property(a, "hotkey", Json("ctrl+alt+5"));
    set_macro_property(a, "repeat_gap", json_float(1.5));
    Macro b = new_macro("빈 매크로", {});
    f.macros = {a, b};
    f.settings = parse(R"({"turbo_cps":12,"theme":"dark","macro_dir":"D:\\매크로"})");
    // "alpha" sorts before "macros" and "zz_future" after "version", so the expected bytes show
    // extra keys sorted in among the known ones and not added at one end. The 2.0 has to stay a
    // float.
    f.extra = parse(R"({"zz_future":[1,2.0,"셋"],"alpha":null})");
    return f;
}

void expect_same(const MacroFile& a, const MacroFile& b) {
    EXPECT_EQ(a.version, b.version);
    // json_equal is used because the library's own == takes 2 and 2.0 for equal, which would hide
    // a float that came back as an integer.
    EXPECT_TRUE(json_equal(a.settings, b.settings)) << a.settings.dump() << " vs " << b.settings.dump();
    EXPECT_TRUE(json_equal(a.extra, b.extra)) << a.extra.dump() << " vs " << b.extra.dump();
    // ASSERT_EQ leaves this function when the counts differ, so the loop cannot index past the end
    // of b. The calling test still goes on.
    ASSERT_EQ(a.macros.size(), b.macros.size());
    for (std::size_t i = 0; i < a.macros.size(); ++i) {
        EXPECT_EQ(a.macros[i].name, b.macros[i].name);
        EXPECT_TRUE(json_equal(macro_to_value(a.macros[i]), macro_to_value(b.macros[i])));
    }
}

std::string gunzip_all(std::string_view data) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect gzip's header and trailer, so inflate also
    // checks the CRC and the length.
    inflateInit2(&z, 16 + MAX_WBITS);
    // The cast is for zlib's interface, which takes a pointer to non-const input; inflate only
    // reads from it.
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[4096];
    int rc = Z_OK;
    // A round fills the buffer at most once and keeps the part that was used. Z_STREAM_END comes
    // only after the trailer has been checked. Input that stops early also ends the loop, because
    // inflate can get no further and returns an error, and the check below reports it.
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

std::string gzip(std::string_view data) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the most room the packed data can need, so a single deflate call with
    // Z_FINISH completes the stream. The string is then cut to the bytes really written.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Gzip of `n` blanks, made in pieces: a small file that inflates to n bytes.
TEST(MacroFile, TvrBytesAreFixedGzipOfCompactSortedJson) {
    TempFolder dir;
    const auto path = dir / "내 매크로.tvr";
    const MacroFile f = sample_file();
    ASSERT_TRUE(write_macro_file(path, f, true));
    const std::string bytes = read_bytes(path);
    // A gzip header takes ten bytes and the trailer eight, so a shorter file cannot be whole.
    // Stopping here also keeps the substr below within the text.
    ASSERT_GE(bytes.size(), 18u);
    // The length 10 is passed because the header holds zero bytes, at which a plain literal would
    // end. Gzip headers have room for a time; with all ten bytes fixed, no time of saving gets
    // into the file.
    EXPECT_EQ(bytes.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\xff", 10));
    // Keys are sorted at every level, so a step given as type, text, memo comes out as memo, text,
    // type. "infinite" and "repeat" are not set in sample_file; they come with new_macro, and a
    // plain Macro is written without them, as the pretty-form test shows.
    const std::string expected =
        R"({"alpha":null,"macros":[{"hotkey":"ctrl+alt+5","infinite":false,"name":"로그인","repeat":1,"repeat_gap":1.5,)"
        R"("scripts":[{"memo":"탭\t","text":"안녕\n\"하세요\"","type":"text"},{"ms":250,"off":true,"type":"delay"}]},)"
        R"({"infinite":false,"name":"빈 매크로","repeat":1,"scripts":[]}],)"
        R"("settings":{"macro_dir":"D:\\매크로","theme":"dark","turbo_cps":12},"version":"14.1.2","zz_future":[1,2.0,"셋"]})";
    EXPECT_EQ(gunzip_all(bytes), expected);
#ifndef _WIN32
    // And any standard gzip tool reads it.
    const std::string cmd = "gzip -dc '" + path_to_utf8(path) + "'";
    // The command puts the path in single quotes because the file name has a blank in it.
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    // pclose gives the exit status of the command, so this fails if gzip itself objects to the
    // file, even when the text came out whole.
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(out, expected);
#endif
    auto back = read_macro_file(path);
    ASSERT_TRUE(back) << back.error().message;
    expect_same(*back, f);
}

TEST(MacroFile, PrettyFormIsExactWithoutFinalLineBreak) {
    TempFolder dir;
    MacroFile f;
    f.version = "14.1.2";
    Macro a;
    a.name = "a";
    f.macros = {a};
    ASSERT_TRUE(write_macro_file(dir / "보내기.json", f, true));
    EXPECT_EQ(read_bytes(dir / "보내기.json"),
              "{\n"
              "  \"macros\": [\n"
              "    {\n"
              "      \"name\": \"a\",\n"
              "      \"scripts\": []\n"
              "    }\n"
              "  ],\n"
              "  \"settings\": {},\n"
              "  \"version\": \"14.1.2\"\n"
              "}");
    // Without backups empty settings are left out.
    ASSERT_TRUE(write_macro_file(dir / "보내기2.json", f, false));
    EXPECT_EQ(read_bytes(dir / "보내기2.json").find("settings"), std::string::npos);
    auto back = read_macro_file(dir / "보내기.json");
    ASSERT_TRUE(back);
    expect_same(*back, f);
}

TEST(MacroFile, FormFollowsExtensionAndContent) {
    TempFolder dir;
    const MacroFile f = sample_file();
    // The extension decides, in either letter case. "c.tvr.json" ends in .json, and the standard
    // library takes ".tvr" for a name without an extension, so both are written as plain JSON.
    const struct {
        const char* name;
        bool gzip;
    } cases[] = {{"A.TVR", true}, {"b.Tvr", true}, {"c.tvr.json", false}, {".tvr", false}, {"d", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(write_macro_file(dir / c.name, f, false)) << c.name;
        const auto bytes = read_bytes(dir / c.name);
        EXPECT_EQ(bytes.starts_with("\x1f\x8b"), c.gzip) << c.name;
        // The line break and the two blanks after the brace belong to the pretty form; compact
        // JSON would not pass.
        EXPECT_EQ(bytes.starts_with("{\n  \""), !c.gzip) << c.name;
        auto back = read_macro_file(dir / c.name);
        ASSERT_TRUE(back) << c.name;
        expect_same(*back, f);
    }
    // Content decides on reading: gzip under any name, plain JSON under .tvr,
    // a byte-order mark before the JSON in either form.
    const std::string json = R"({"macros":[{"name":"m"}],"version":"1"})";
    // In bom.tvr the mark is inside the packed data, so it can be dropped only after unpacking.
    const struct {
        const char* name;
        std::string bytes;
    } reads[] = {
        {"gz.json", gzip(json)},
        {"plain.tvr", json},
        {"bom.json", "\xEF\xBB\xBF" + json},
        {"bom.tvr", gzip("\xEF\xBB\xBF" + json)},
    };
    for (const auto& r : reads) {
        write_bytes(dir / r.name, r.bytes);
        auto back = read_macro_file(dir / r.name);
        ASSERT_TRUE(back) << r.name << ": " << back.error().message;
        // This stops the test before macros[0] is read from an empty list.
        ASSERT_EQ(back->macros.size(), 1u);
        EXPECT_EQ(back->macros[0].name, "m");
        EXPECT_EQ(back->version, "1");
    }
}

// `n` copies of `item`, comma-separated.
std::string listed(std::string_view item, std::size_t n) {
    std::string out;
    out.reserve(n * (item.size() + 1));
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) out += ',';
        out += item;
    }
    return out;
}

TEST(MacroFile, BadFilesFailWithTheirMessages) {
    TempFolder dir;
    // 200 levels are more than the JSON parser accepts; it stops at the 128th.
    std::string deep(200, '[');
    deep += std::string(200, ']');
    const std::string good_gz = gzip(R"({"macros":[]})");
    std::string bad_crc = good_gz;
    // A gzip file ends with four bytes of CRC and four of length, so size - 6 is the third CRC
    // byte. The data itself unpacks whole and only the final check fails.
    bad_crc[bad_crc.size() - 6] = static_cast<char>(bad_crc[bad_crc.size() - 6] ^ 0x55);
    const struct {
        const char* what;
        std::string bytes;
        // The opening words tell which stage failed: unpacking, parsing the text, finding a
        // "macros" list, or reading the fields. A lone 1F is only half of gzip's two-byte mark, so
        // it is taken as text and fails in parsing. The cut file loses nine bytes, the whole
        // trailer and one byte of data, and fails in unpacking.
        const char* message_start;
    } cases[] = {
        {"one byte 1F", "\x1f", "매크로 파일을 읽지 못했습니다. "},
        {"macros not a list", R"({"macros": {}})", "매크로 파일 형식이 아닙니다"},
        {"no macros", R"({"version": "1"})", "매크로 파일 형식이 아닙니다"},
        {"array", "[]", "매크로 파일 형식이 아닙니다"},
        {"empty object", "{}", "매크로 파일 형식이 아닙니다"},
        {"version true", R"({"macros": [], "version": true})",
         "매크로 파일 형식을 확인하세요. invalid type: boolean `true`, expected a string"},
        {"settings list", R"({"macros": [], "settings": []})",
         "매크로 파일 형식을 확인하세요. invalid type: sequence"},
        {"macro not an object", R"({"macros": [1]})",
         "매크로 파일 형식을 확인하세요. invalid type: integer `1`, expected struct Macro"},
        {"name not a text", R"({"macros": [{"name": 5}]})",
         "매크로 파일 형식을 확인하세요. invalid type: integer `5`"},
        {"invalid UTF-8", "{\"macros\": [{\"name\": \"\xff\xfe\"}]}", "매크로 파일을 읽지 못했습니다. "},
        {"deep nesting", R"({"macros": [], "x": )" + deep + "}",
         "매크로 파일을 읽지 못했습니다. recursion limit exceeded"},
        {"trailing garbage", R"({"macros": []} x)", "매크로 파일을 읽지 못했습니다. "},
        {"truncated gzip", good_gz.substr(0, good_gz.size() - 9),
         "매크로 압축을 풀지 못했습니다. unexpected end"},
        {"gzip trailer CRC", bad_crc, "매크로 압축을 풀지 못했습니다. incorrect data check"},
        {"bad gzip header", std::string("\x1f\x8b\x07\x00", 4) + std::string(20, '\0'),
         "매크로 압축을 풀지 못했습니다. "},
        {"gzip bomb", test::deflate_repeated(' ', kMaxMacroFileBytes + (1 << 20), 1, 16 + MAX_WBITS),
         "매크로 압축을 풀지 못했습니다. the content is larger than 268435456 bytes"},
        // A few KB that inflate to 1.2 MB of "[]," whose tree would take 30 MB.
        {"tree bomb", gzip(R"({"macros":[],"x":[)" + listed("[]", 400000) + "]}"),
         "매크로 파일을 읽지 못했습니다. the values need more than "},
        // One zero past a power of two: while the array grows to take it, it holds
        // 24 bytes per byte of text.
        {"run of zeros", gzip(R"({"macros":[],"x":[)" + listed("0", (1 << 18) + 1) + "]}"),
         "매크로 파일을 읽지 못했습니다. the values need more than "},
    };
    for (const auto& c : cases) {
        // The cases overwrite one file named .tvr, plain JSON among them, which works because the
        // reader goes by content and not by name.
        write_bytes(dir / "나쁜.tvr", c.bytes);
        auto r = read_macro_file(dir / "나쁜.tvr");
        ASSERT_FALSE(r) << c.what;
        EXPECT_TRUE(r.error().message.starts_with(c.message_start)) << c.what << ": " << r.error().message;
        EXPECT_GT(r.error().message.size(), std::string_view(c.message_start).size() - 1) << c.what;
    }
    auto missing = read_macro_file(dir / "없는 파일.tvr");
    ASSERT_FALSE(missing);
    // The message names the file alone, without the folders before it.
    EXPECT_TRUE(missing.error().message.starts_with("없는 파일.tvr 파일을 읽지 못했습니다. "))
        << missing.error().message;
}

TEST(MacroFile, VersionAndSettingsRepairs) {
    TempFolder dir;
    // A number is taken over as its text, 14 as "14" and 14.5 as "14.5", and null or a missing
    // version becomes empty. Other types are refused, as true is in the test of bad files. Null
    // settings count as none.
    const struct {
        const char* json;
        const char* version;
    } cases[] = {
        {R"({"macros": [], "version": 14})", "14"},
        {R"({"macros": [], "version": 14.5})", "14.5"},
        {R"({"macros": [], "version": null})", ""},
        {R"({"macros": []})", ""},
        {R"({"macros": [], "version": "14.1.2", "settings": null})", "14.1.2"},
    };
    for (const auto& c : cases) {
        write_bytes(dir / "v.json", c.json);
        auto r = read_macro_file(dir / "v.json");
        ASSERT_TRUE(r) << c.json << ": " << r.error().message;
        EXPECT_EQ(r->version, c.version) << c.json;
        // Settings come out as an empty object whether they were null or missing, so code that
        // looks up keys needs no special case.
        EXPECT_TRUE(r->settings.is_object() && r->settings.empty());
        // Keys the format knows must not stay behind in extra as well.
        EXPECT_TRUE(r->extra.empty());
    }
}

TEST(MacroFile, UnknownTopLevelKeysSurviveASave) {
    TempFolder dir;
    // "zeta" and "beta" are unknown to the format and travel in extra. The file starts with
    // "zeta", but the saved text has it last, since the keys are sorted together on writing.
    write_bytes(dir / "x.json", R"({"zeta": {"a": 1}, "macros": [], "beta": "b", "version": "9"})");
    auto r = read_macro_file(dir / "x.json");
    ASSERT_TRUE(r);
    ASSERT_TRUE(write_macro_file(dir / "x.json", *r, false));
    EXPECT_EQ(read_bytes(dir / "x.json"),
              "{\n"
              "  \"beta\": \"b\",\n"
              "  \"macros\": [],\n"
              "  \"version\": \"9\",\n"
              "  \"zeta\": {\n"
              "    \"a\": 1\n"
              "  }\n"
              "}");
}

TEST(MacroFile, LegacyHotkeyKeys) {
    TempFolder dir;
    const struct {
        const char* macro;
        // A non-empty text in "hotkey" wins. Otherwise a non-empty "start_key" takes its place, so
        // "hotkey" of "" or 7 gives f5. "stop_key" is not used even when "start_key" is no text,
        // as in the last row.
        const char* hotkey;  // nullptr: no "hotkey"
    } cases[] = {
        {R"({"name":"a","start_key":"f5","stop_key":"f6"})", "f5"},
        {R"({"name":"a","start_key":"f5","hotkey":"f6"})", "f6"},
        {R"({"name":"a","start_key":"f5","hotkey":""})", "f5"},
        {R"({"name":"a","start_key":"f5","hotkey":7})", "f5"},
        {R"({"name":"a","start_key":""})", nullptr},
        {R"({"name":"a","start_key":3,"stop_key":"x"})", nullptr},
    };
    for (const auto& c : cases) {
        write_bytes(dir / "l.json", std::string(R"({"macros":[)") + c.macro + "]}");
        auto r = read_macro_file(dir / "l.json");
        ASSERT_TRUE(r) << c.macro;
        const Json& props = r->macros.at(0).properties;
        // Both old keys are gone in every case, also where their value was not taken over.
        EXPECT_EQ(json_find(props, "start_key"), nullptr);
        EXPECT_EQ(json_find(props, "stop_key"), nullptr);
        const Json* hotkey = json_find(props, "hotkey");
        if (c.hotkey == nullptr) {
            EXPECT_EQ(hotkey, nullptr) << c.macro;
        } else {
            // This stops the test before the pointer is followed.
            ASSERT_NE(hotkey, nullptr) << c.macro;
            EXPECT_TRUE(json_equal(*hotkey, Json(c.hotkey))) << c.macro;
        }
    }
}

TEST(MacroFile, FourSavesKeepThreeBackups) {
    TempFolder dir;
    const auto path = dir / "내 매크로.tvr";
    for (int i = 1; i <= 4; ++i) {
        MacroFile f;
        f.version = "14.1.2";
        // Save i holds i macros, so there is at least one to carry the number of the save in its
        // name.
        f.macros.resize(static_cast<std::size_t>(i));
        f.macros[0].name = "저장 " + std::to_string(i);
        ASSERT_TRUE(write_macro_file(path, f, true));
    }
    // The whole folder is compared, so a temporary file left behind would fail this too. The first
    // save finds nothing to back up, which is why four saves give three backups. The number stands
    // before the extension, so a backup is still a .tvr file.
    EXPECT_EQ(dir.names(), (std::set<std::string>{"내 매크로.tvr", "내 매크로.bak1.tvr", "내 매크로.bak2.tvr",
                                                  "내 매크로.bak3.tvr"}));
    // Backup 1 is the newest. A save pushes the older ones up by one and turns the file it
    // replaces into backup 1, so save 1 has reached backup 3 after the fourth.
    const struct {
        const char* file;
        const char* first_macro;
    } expected[] = {{"내 매크로.tvr", "저장 4"},
                    {"내 매크로.bak1.tvr", "저장 3"},
                    {"내 매크로.bak2.tvr", "저장 2"},
                    {"내 매크로.bak3.tvr", "저장 1"}};
    for (const auto& e : expected) {
        auto r = read_macro_file(dir / e.file);
        ASSERT_TRUE(r) << e.file;
        EXPECT_EQ(r->macros.at(0).name, e.first_macro) << e.file;
    }
    // Exports do not rotate.
    MacroFile f;
    ASSERT_TRUE(write_macro_file(dir / "보내기.tvr", f, false));
    EXPECT_FALSE(std::filesystem::exists(dir / "보내기.bak1.tvr"));
}

TEST(MacroFile, FailedSavesLeaveTheTargetAsItWas) {
    TempFolder dir;
    const auto path = dir / "x.tvr";
    MacroFile f;
    f.version = "old";
    // The first save has nothing to back up and the second turns it into backup 1. Only the third
    // has to move backup 1 to 2, which is the step blocked below.
    ASSERT_TRUE(write_macro_file(path, f, true));
    ASSERT_TRUE(write_macro_file(path, f, true));  // backup 1 exists now
    // A folder in backup 2's place makes the rotation fail.
    std::filesystem::create_directory(dir / "x.bak2.tvr");
    // A file inside keeps the folder from being removed as an empty one, so the place stays taken.
    write_bytes(dir / "x.bak2.tvr" / "keep", "");
    f.version = "new";
    auto r = write_macro_file(path, f, true);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("백업 회전에 실패했습니다. ")) << r.error().message;
    // The rotation error has to end the save before the new content replaces the old.
    EXPECT_EQ(read_macro_file(path)->version, "old");

    auto missing = write_macro_file(dir / "없는 폴더/y.tvr", f, true);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("y.tvr 파일을 저장하지 못했습니다. "))
        << missing.error().message;
}

TEST(MacroFile, SplitVersion) {
    using V = std::vector<std::uint64_t>;
    // The text is cut at the dots, and a part that is not wholly a number gives 0: "2-beta" is 0
    // and not 2, and so is an empty part. One leading plus is accepted; a minus, a blank or a
    // second plus is not. A number past 64 bits gives 0 and does not wrap round. Even an empty
    // text gives one part.
    const struct {
        const char* text;
        V parts;
    } cases[] = {
        {"14.1.2", {14, 1, 2}},
        {"14.1.2-beta", {14, 1, 0}},
        {"beta", {0}},
        {"14.", {14, 0}},
        {"", {0}},
        {"1..2", {1, 0, 2}},
        {"+3", {3}},
        {"18446744073709551616", {0}},
        {"18446744073709551615", {18446744073709551615u}},
        {"-1.2", {0, 2}},
        {" 1", {0}},
        {"++1", {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_version(c.text), c.parts) << c.text;
}

// The time is given in local time because the labels show local time; the year is fixed at 2024.
void set_local_mtime(const std::filesystem::path& p, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0.
    t.tm_year = 2024 - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // With -1 mktime works out for itself whether summer time applies. A fixed 0 could shift the
    // hour in zones that have it.
    t.tm_isdst = -1;
    // File times run on a clock of their own, which may count from another start, so the value
    // goes through from_sys and is then cast to the precision that file times use.
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t));
    std::filesystem::last_write_time(p,
                                     std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(
                                         std::chrono::file_clock::from_sys(when)));
}

TEST(BackupLabel, TimeAndMacroCount) {
    TempFolder dir;
    const auto path = dir / "내 매크로.tvr";
    MacroFile f;
    f.macros.resize(3);
    // The backup is written straight to its path and the main file is never made, so the labels
    // below depend on the backups alone.
    ASSERT_TRUE(write_macro_file(backup_path(path, 1), f, false));
    write_bytes(backup_path(path, 2), "망가진 내용");
    // The times are set after both files are written, since writing would replace them with the
    // present.
    set_local_mtime(backup_path(path, 1), 3, 7, 9, 5, 2);
    set_local_mtime(backup_path(path, 2), 3, 7, 9, 5, 2);

    const auto one = describe_backup(path, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->path, dir / "내 매크로.bak1.tvr");
    // Month, day and time are padded to two digits: 3, 7, 9, 5, 2 become 03-07 09:05:02.
    EXPECT_EQ(one->label, "03-07 09:05:02 · 매크로 3개");
    const auto two = describe_backup(path, 2);
    ASSERT_TRUE(two);
    // A backup that cannot be read still gets a label with its time, and a note in place of the
    // macro count.
    EXPECT_EQ(two->label, "03-07 09:05:02 · 읽기 실패");
    // Only a backup that is not there gives no result, which keeps it apart from a damaged one.
    EXPECT_FALSE(describe_backup(path, 3));
}

}  // namespace
}  // namespace tav::tvr
