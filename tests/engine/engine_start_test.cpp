/*
 * Runs engine_start over the fakes and checks what it leaves behind: files in a temporary folder,
 * fields of the engine, lines of the run log and the recorded order of threads. A test first
 * writes its files and sets the fake platform or the operations table, then starts, then reads the
 * engine through its lock. The engine loop and the update wait stay held by the fake threads, so
 * what is seen comes from the start itself or from calls the test makes. Some tests start
 * repeatedly over one folder and one platform, so saved files and recorded calls carry over
 * between those starts.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/engine_harness.h"
#include "engine/loop.h"
#include "engine/start.h"
#include "engine/state_io.h"
#include "telemetry/telemetry.h"
#include "telemetry/usage_file.h"

namespace tav {
namespace {

using namespace std::chrono_literals;
using test::FakePlatform;

class EngineStart : public ::testing::Test {
  protected:
    // Usage counting keeps its state outside the fixture, so an id left there would be seen by the
    // next test. Dropping the held bodies breaks the ownership loop between platform, starter and
    // body that would otherwise keep them alive.
    void TearDown() override {
        lock_telemetry().state().reset();
        platform->fake_threads.drop_held();
    }

    // A failed start is recorded as a test failure and gives null, so a test that could go on
    // after it checks the pointer first. Each call replaces the event receiver of the start
    // before.
    SharedEngine start() {
        auto [tx, rx] = make_channel<AppEvent>();
        events = std::move(rx);
        auto started = engine_start(std::move(tx), platform, ops.table());
        EXPECT_TRUE(started) << (started ? "" : started.error().full_text());
        return started ? *started : nullptr;
    }

    // Replaces the whole file, so a test with several starts calls it again to undo what the
    // previous start saved.
    void write_state(std::string_view text) { test::write_file(folder / "tavrune_state.json", text); }

    // Puts a newline after each line, so an empty log gives exactly "" and a test can compare with
    // that.
    [[nodiscard]] std::string run_log(const SharedEngine& shared) const {
        std::string all;
        for (const auto& line : shared->lock()->run_log) all += line + "\n";
        return all;
    }

    // Declared before the platform, whose initializer reads its path; being destroyed after it,
    // the folder also outlives the platform member.
    test::EngineTempFolder folder;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>(folder.path());
    test::RecordedOps ops;
    Receiver<AppEvent> events;
};

TEST_F(EngineStart, FirstStartMakesAnInstallIdSavesItAndStartsThreadsInOrder) {
    const SharedEngine shared = start();
    ASSERT_TRUE(shared);
    const auto state = Json::parse(test::read_file(folder / "tavrune_state.json"));
    // The fake's 16 fixed bytes, 0x00, 0x11 up to 0xff, each written as two lower-case hex digits,
    // give these 32 characters.
    EXPECT_EQ(state.at("install_id"), "00112233445566778899aabbccddeeff");

    // The comparison is exact, so an additional thread, a join or a sleep during the start would
    // fail it too. The tray's entry is logged before its body runs inline.
    EXPECT_EQ(platform->log->entries(),
              (std::vector<std::string>{"start overlay", "start tavrune-overlay", "start input threads",
                                        "start tavrune-tray", "start tavrune-update-wait",
                                        "start tavrune-engine"}));
    EXPECT_TRUE(platform->fake_threads.detached("tavrune-engine")) << "nobody joins the engine loop";

    auto engine = shared->lock();
    EXPECT_EQ(engine->workers.size(), 1u) << "the delayed update check";
    EXPECT_TRUE(engine->overlay);
    EXPECT_TRUE(engine->tray);
    ASSERT_TRUE(engine->hooks_thread);
    EXPECT_EQ(engine->hooks_thread->thread_id(), 77u);
    EXPECT_EQ(engine->sequence_counter, 1);
    EXPECT_FALSE(engine->status_text.empty());
    EXPECT_TRUE(engine->run_log.empty()) << "a missing state file is no failure";
    // The fake clock moves only through advance(), so these deadlines can be compared for equality
    // instead of within a tolerance.
    EXPECT_EQ(engine->next_schedule_check_at, platform->now() + 30s);
    EXPECT_EQ(engine->next_autosave_at, platform->now() + 60s);
    EXPECT_EQ(engine->next_flag_poll_at, platform->now());
    EXPECT_EQ(ops.count("usage_upload"), 1u);
    EXPECT_EQ(lock_telemetry().state()->install_id, "00112233445566778899aabbccddeeff");
}

// Comparing the raw text shows that the file was not even rewritten in another layout. The unknown
// key "zz" has to survive in the local state.
TEST_F(EngineStart, AValidInstallIdIsKeptAndNothingIsWritten) {
    const std::string text = R"({"install_id": "0123456789abcdef0123456789abcdef", "zz": 1})";
    write_state(text);
    const SharedEngine shared = start();
    EXPECT_EQ(test::read_file(folder / "tavrune_state.json"), text);
    EXPECT_EQ(shared->lock()->local_state.at("zz"), 1);
}

TEST_F(EngineStart, AnInvalidInstallIdIsReplacedAndSaved) {
    // In turn: upper-case digits, 31 digits, 33 digits, and a number instead of a string. Only 32
    // lower-case hex digits in a string count as an id.
    for (const std::string id :
         {R"("0123456789ABCDEF0123456789abcdef")", R"("0123456789abcdef0123456789abcde")",
          R"("0123456789abcdef0123456789abcdef0")", "12345"}) {
        // Written anew in each round, because the start before it has already saved a valid id.
        write_state(R"({"install_id": )" + id + "}");
        const SharedEngine shared = start();
        const auto state = Json::parse(test::read_file(folder / "tavrune_state.json"));
        EXPECT_EQ(state.at("install_id"), "00112233445566778899aabbccddeeff") << id;
    }
}

TEST_F(EngineStart, WithoutRandomBytesThereIsNoIdAndNoUsageCounting) {
    platform->random.reset();
    write_state(R"({"telemetry": false})");
    test::write_file(folder / "tavrune_telemetry.json", "{}");
    const SharedEngine shared = start();
    // There is no state at all here, unlike a start with an id and telemetry off, which has a
    // state with enabled false. The old counting file is removed even so.
    EXPECT_FALSE(lock_telemetry().state());
    EXPECT_FALSE(std::filesystem::exists(folder / "tavrune_telemetry.json")) << "off: the file goes";
    EXPECT_FALSE(shared->lock()->local_state.contains("install_id"));
}

TEST_F(EngineStart, OnlyABooleanTelemetryEntersTheSettings) {
    write_state(R"({"telemetry": false})");
    {
        const SharedEngine shared = start();
        EXPECT_EQ(shared->lock()->settings.at("telemetry"), false);
        EXPECT_FALSE(lock_telemetry().state()->enabled);
    }
    // The string "false" is not a boolean, so it is ignored and the default, true, stands.
    write_state(R"({"telemetry": "false"})");
    const SharedEngine shared = start();
    EXPECT_EQ(shared->lock()->settings.at("telemetry"), true);
    EXPECT_TRUE(lock_telemetry().state()->enabled);
}

TEST_F(EngineStart, GeometryIsTakenOnlyWhenItDescribesAWindow) {
    struct Case {
        std::string json;
        std::optional<WindowRect> expected;
    };
    // The string form gives the numbers in the order of WindowRect, while the list form puts the
    // last two first: [1164, 681, 120, 80] becomes {120, 80, 1164, 681}. Outer spaces and negative
    // numbers in the first pair are accepted; a zero third number, a missing fourth or a fraction
    // drops the geometry.
    const std::vector<Case> cases = {
        {R"("120x80+1164+681")", WindowRect{120, 80, 1164, 681}},
        {R"(" -8x-8+1164+681 ")", WindowRect{-8, -8, 1164, 681}},
        {R"("120x80+0+681")", std::nullopt},
        {R"("120x80+1164")", std::nullopt},
        {R"([1164, 681, 120, 80])", WindowRect{120, 80, 1164, 681}},
        {R"([1164.5, 681, 120, 80])", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        write_state(R"({"install_id": "0123456789abcdef0123456789abcdef", "geometry": )" + c.json + "}");
        const SharedEngine shared = start();
        EXPECT_EQ(shared->lock()->geometry, c.expected) << c.json;
    }
}

// Entries are filtered before they are counted. The folder and the missing file lead the list, so
// cutting to five first would leave only files 1 to 3; filtering first keeps 1 to 5 and drops 6 to
// 8. A folder does not count although it exists.
TEST_F(EngineStart, RecentFilesKeepTheFirstFiveThatStillExist) {
    Json recent = Json::array();
    recent.push_back(path_to_utf8(folder / "폴더"));
    recent.push_back(path_to_utf8(folder / "없음.tvr"));
    std::filesystem::create_directory(folder / "폴더");
    for (int i = 1; i <= 8; ++i) {
        const auto file = folder / ("매크로 " + std::to_string(i) + ".tvr");
        test::write_file(file, "x");
        recent.push_back(path_to_utf8(file));
    }
    Json state = Json::object();
    state["recent"] = recent;
    write_state(json_write(state));
    const SharedEngine shared = start();
    auto engine = shared->lock();
    ASSERT_EQ(engine->recent_files.size(), 5u);
    EXPECT_EQ(file_name_utf8(engine->recent_files.front()), "매크로 1.tvr");
    EXPECT_EQ(file_name_utf8(engine->recent_files.back()), "매크로 5.tvr");
}

TEST_F(EngineStart, TheLastFileIsOpenedAgainWhenItExistsAndAFailureIsLogged) {
    const auto last = folder / "내 매크로.tvr";
    Json state = Json::object();
    state["last_file"] = path_to_utf8(last);
    write_state(json_write(state));
    {
        const SharedEngine shared = start();
        EXPECT_EQ(ops.count("import 내 매크로.tvr"), 0u) << "a missing last file is skipped silently";
    }
    test::write_file(last, "x");
    write_state(json_write(state));  // the first start wrote its own state
    // The recorded import reads this message when it is called, so setting it before the second
    // start is enough.
    ops.import_message = "내 매크로.tvr 파일을 읽지 못했습니다. 깨짐";
    const SharedEngine shared = start();
    // The call record spans both starts, so a count of one belongs to the second alone.
    EXPECT_EQ(ops.count("import 내 매크로.tvr"), 1u);
    EXPECT_NE(run_log(shared).find("  내 매크로.tvr 파일을 읽지 못했습니다. 깨짐"), std::string::npos);
}

TEST_F(EngineStart, SettingsOfTheOpenedFileDecideTheSequenceAndTheUpdateCheck) {
    const auto last = folder / "설정.tvr";
    test::write_file(last, "x");
    Json state = Json::object();
    state["last_file"] = path_to_utf8(last);
    struct Case {
        Json seq;
        std::int64_t expected;
    };
    // A whole number is taken as it is, 7.9 is cut to 7, and the string "9" gives 0 rather than
    // being parsed.
    for (const auto& c : std::vector<Case>{{json_uint(5), 5}, {json_float(7.9), 7}, {Json("9"), 0}}) {
        write_state(json_write(state));
        auto table = ops.table();
        // Stands in for a file that brings its own settings. The start must read the sequence and
        // the update switch after this call, or it would see the defaults.
        table.import_macro_file = [seq = c.seq](Engine& e, const std::filesystem::path&) {
            e.settings["seq_start"] = seq;
            e.settings["auto_update"] = false;
            return std::optional<std::string>{};
        };
        auto [tx, rx] = make_channel<AppEvent>();
        auto shared = engine_start(std::move(tx), platform, std::move(table));
        ASSERT_TRUE(shared);
        EXPECT_EQ((*shared)->lock()->sequence_counter, c.expected) << json_write(c.seq);
        EXPECT_TRUE((*shared)->lock()->workers.empty()) << "no delayed update check";
    }
}

TEST_F(EngineStart, ABrokenStateFileLeavesDefaultsIsKeptAsideAndIsReported) {
    // The repeated key alone makes this text unreadable to the state reader; its syntax is
    // otherwise valid JSON.
    write_state(R"({"recent": [], "recent": []})");
    const SharedEngine shared = start();
    EXPECT_TRUE(std::filesystem::exists(folder / "tavrune_state.json.bad"));
    EXPECT_NE(run_log(shared).find("tavrune_state.json 파일을 읽지 못해 기본값으로 시작합니다."),
              std::string::npos);
    // Once the copy exists, the original may be replaced, and the new id is saved there.
    EXPECT_EQ(Json::parse(test::read_file(folder / "tavrune_state.json")).at("install_id"),
              "00112233445566778899aabbccddeeff");
}

// A folder where the copy should go makes the copy fail: the broken file is
// then the only copy of the user's state and stays as it is.
TEST_F(EngineStart, ABrokenStateFileThatCannotBeCopiedAsideIsNeverWrittenOver) {
    const std::string broken = R"({"recent": [], "recent": []})";
    write_state(broken);
    // The inner folder keeps the obstacle from being empty, so a plain remove could not clear the
    // way either.
    std::filesystem::create_directories(folder / "tavrune_state.json.bad" / "안");
    const SharedEngine shared = start();
    ASSERT_TRUE(shared);
    const std::string log = run_log(shared);
    EXPECT_NE(
        log.find("tavrune_state.json.bad 사본을 만들지 못해 이번 실행에서는 원래 파일을 덮어쓰지 않습니다."),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("남겨 두었습니다"), std::string::npos) << "no copy was kept";
    {
        auto engine = shared->lock();
        // Gives the save something new to write, so unchanged bytes afterwards mean that the save
        // was held back.
        engine->geometry = WindowRect{1, 2, 300, 400};
        save_state(*engine);
    }
    EXPECT_EQ(test::read_file(folder / "tavrune_state.json"), broken);
}

TEST_F(EngineStart, SnippetsLoadOnlyWhenEveryValueIsAListOfObjects) {
    // The file begins with a UTF-8 byte order mark, which must not make the reading fail. An empty
    // list is a valid value, and the map orders "a" before "b" whatever the order in the file.
    test::write_file(folder / "tavrune_snippets.json",
                     "\xEF\xBB\xBF{\"b\": [{\"type\": \"delay\"}], \"a\": []}");
    {
        const SharedEngine shared = start();
        auto engine = shared->lock();
        ASSERT_EQ(engine->snippets.size(), 2u);
        EXPECT_EQ(engine->snippets.begin()->first, "a");
        EXPECT_EQ(engine->snippets.at("b").front().at("type"), "delay");
    }
    // One element that is no object rejects the whole file, including the valid step beside it.
    const std::string bad = R"({"a": [{"type": "delay"}, 3]})";
    test::write_file(folder / "tavrune_snippets.json", bad);
    const SharedEngine shared = start();
    EXPECT_TRUE(shared->lock()->snippets.empty());
    EXPECT_EQ(test::read_file(folder / "tavrune_snippets.json"), bad) << "the file is not touched";
    EXPECT_NE(run_log(shared).find("tavrune_snippets.json"), std::string::npos);
}

TEST_F(EngineStart, HooksThatCouldNotBeInstalledLeaveIdZero) {
    // A zero id is no failure of the start: the link is still there, unlike when the input threads
    // cannot be created.
    platform->hooks_id = 0;
    const SharedEngine shared = start();
    EXPECT_EQ(shared->lock()->hooks_thread->thread_id(), 0u);
}

TEST_F(EngineStart, InputThreadsThatCannotBeCreatedStopTheStart) {
    platform->input_threads_fail = true;
    auto [tx, rx] = make_channel<AppEvent>();
    // Called directly because start() would count the expected error as a test failure.
    const auto started = engine_start(std::move(tx), platform, ops.table());
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().detail.find("fake: no input threads"), std::string::npos);
}

// Covers three endings: an error report, a body that returns without reporting, and a thread that
// cannot be created. The first two arrive through the handshake and need settle_tray_start; the
// third is known within engine_start, so nothing has to be settled.
TEST_F(EngineStart, ATrayThatFailsIsLoggedAndLeftOut) {
    platform->tray_report = TrayStartResult(std::unexpected("아이콘을 만들 수 없습니다"));
    {
        const SharedEngine shared = start();
        settle_tray_start(*shared->lock(), false);
        EXPECT_FALSE(shared->lock()->tray);
        EXPECT_FALSE(shared->lock()->tray_start);
        EXPECT_NE(run_log(shared).find("아이콘을 만들 수 없습니다"), std::string::npos);
    }
    platform->tray_report.reset();
    {
        const SharedEngine shared = start();
        settle_tray_start(*shared->lock(), false);
        EXPECT_FALSE(shared->lock()->tray) << "a tray that ends without a report";
        EXPECT_FALSE(run_log(shared).empty());
    }
    platform->fake_threads.fail_name("tavrune-tray");
    const SharedEngine shared = start();
    EXPECT_FALSE(shared->lock()->tray);
    EXPECT_NE(run_log(shared).find("스레드를 만들 수 없습니다"), std::string::npos);
}

// Adding the icon can wait on the shell for seconds: the start goes on without its
// report, the tray counts as pending until the report comes, and a hidden start can
// wait for it.
TEST_F(EngineStart, ATrayStillAddingItsIconDoesNotHoldTheStart) {
    // Without its name in this set the tray body is held, so the test decides when the report is
    // sent.
    platform->fake_threads.inline_names.erase("tavrune-tray");
    {
        const SharedEngine shared = start();
        ASSERT_TRUE(shared);
        EXPECT_TRUE(shared->lock()->tray);
        EXPECT_TRUE(shared->lock()->tray_start) << "no report yet";
        // With false the call only looks for a report and returns at once, leaving the tray
        // pending.
        settle_tray_start(*shared->lock(), false);
        EXPECT_TRUE(shared->lock()->tray_start) << "still no report";
        platform->fake_threads.run("tavrune-tray");
        settle_tray_start(*shared->lock(), false);
        EXPECT_FALSE(shared->lock()->tray_start);
        EXPECT_TRUE(shared->lock()->tray);
        EXPECT_EQ(run_log(shared), "");
    }
    platform->tray_report = TrayStartResult(std::unexpected("아이콘을 만들 수 없습니다"));
    const SharedEngine shared = start();
    ASSERT_TRUE(shared);
    // The report has to come from another thread, since the next call blocks this one until it
    // arrives. The label now matches two records, but the body from the first start has already
    // run and is skipped.
    std::thread late([this] { platform->fake_threads.run("tavrune-tray"); });
    // The engine lock stays held during this wait; the fake's tray body does not take it, so the
    // report can still get through.
    settle_tray_start(*shared->lock(), true);
    // Must be reached before the thread object goes out of scope, since destroying a joinable
    // std::thread ends the process.
    late.join();
    EXPECT_FALSE(shared->lock()->tray);
    EXPECT_FALSE(shared->lock()->tray_start);
    EXPECT_NE(run_log(shared).find("아이콘을 만들 수 없습니다"), std::string::npos);
}

// At log-on the task bar may not take the icon yet: the tray runs, but the window has
// no icon to hide behind until the tray says the icon is there (and again when lost).
TEST_F(EngineStart, ATrayWhoseIconIsNotThereYetIsNoPlaceToHideUntilItSaysSo) {
    // The report is a success that says the icon is missing, so the tray is kept and only
    // tray_icon_shown is false.
    platform->tray_report = TrayStartResult(TrayStarted{false});
    const SharedEngine shared = start();
    auto engine = shared->lock();
    settle_tray_start(*engine, false);
    ASSERT_TRUE(engine->tray);
    EXPECT_FALSE(engine->tray_icon_shown);
    // Handed over directly, because the held engine loop would not take it from a channel.
    handle_tray_command(*engine, tray_cmd::IconShown{true});
    EXPECT_TRUE(engine->tray_icon_shown);
    handle_tray_command(*engine, tray_cmd::IconShown{false});
    EXPECT_FALSE(engine->tray_icon_shown);
}

TEST_F(EngineStart, TheTrayGetsTheMacroNamesAndTheStatusLineReachesTheWindow) {
    const auto last = folder / "메뉴.tvr";
    test::write_file(last, "x");
    Json state = Json::object();
    state["last_file"] = path_to_utf8(last);
    write_state(json_write(state));
    auto table = ops.table();
    // The names exist only once the file is imported, so the tray receives them only if the import
    // comes before its thread starts.
    table.import_macro_file = [](Engine& e, const std::filesystem::path&) {
        e.macros = {new_macro("하나", {}), new_macro("둘", {})};
        return std::optional<std::string>{};
    };
    auto [tx, rx] = make_channel<AppEvent>();
    auto shared = engine_start(std::move(tx), platform, std::move(table));
    ASSERT_TRUE(shared);
    EXPECT_EQ(platform->tray_start_names, (std::vector<std::string>{"하나", "둘"}));
    EXPECT_EQ((*shared)->lock()->tray_names_sent, platform->tray_start_names);
    bool status_sent = false;
    // Draining does not wait, so the status event must already be queued when engine_start
    // returns; its place among the other events does not matter.
    for (auto& e : test::drain(rx)) status_sent |= std::holds_alternative<app_event::Status>(e);
    EXPECT_TRUE(status_sent);
}

}  // namespace
}  // namespace tav
