/*
 * Checks the request body for one day of counts and the rules for when stored days are sent, kept
 * or dropped. The fixture places a ready state with two past days and today behind
 * lock_telemetry(), and telemetry_maybe_upload then decides whether to start a thread. HeldThreads
 * keeps the thread's body back until run_all(), so a test can look at or change the shared state
 * between the start and the sending. Replies come from a scripted HTTP client, and moving g_today
 * plays the change of date.
 */
#include "telemetry/usage_upload.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/engine_harness.h"
#include "telemetry/usage_file.h"
#include "web/fake_http.h"

namespace tav {
namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

constexpr LocalDate kFirstDay{year{2024}, month{5}, day{17}};
constexpr LocalDate kDay1{year{2024}, month{5}, day{14}};
constexpr LocalDate kDay2{year{2024}, month{5}, day{16}};
const std::string kId = "0123456789abcdef0123456789abcdef";

// Not constant, because tests move it forward; SetUp puts it back to kFirstDay.
LocalDate g_today = kFirstDay;
LocalDate fake_today() {
    return g_today;
}

// Holds started bodies until the test runs them, as a thread would after the start.
class HeldThreads final : public ThreadStarter {
  public:
    std::vector<std::pair<std::string, ThreadBody>> started;
    bool refuse = false;
    Result<std::unique_ptr<ThreadControl>> start(std::string name, ThreadBody body) override {
        // Nothing is recorded on refusal, so started stays empty just as when no start was asked
        // for.
        if (refuse) return fail("no threads");
        started.emplace_back(std::move(name), std::move(body));
        struct Control final : ThreadControl {
            void join() noexcept override {}
            void detach() noexcept override {}
        };
        return std::make_unique<Control>();
    }
    void run_all() {
        // The list is emptied before the bodies run, so a body that starts another thread would
        // add to a fresh list and not to the one being walked. A moved-from vector has no promised
        // content, hence the clear().
        auto bodies = std::move(started);
        started.clear();
        for (auto& [name, body] : bodies) body();
    }
};

// Set with the empty value where the platform keeps one (Windows drops empty variables).
void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, *value ? value : "1");
#else
    ::setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    // An empty value removes the variable in the Windows runtime.
    _putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

Counts counts_with_runs(std::uint32_t runs) {
    Counts c;
    c.runs = runs;
    return c;
}

class UsageUpload : public ::testing::Test {
  protected:
    // Also called by hand inside a test, so it has to replace the whole state and not just fill
    // gaps. It writes no file: one that exists later was made by the code under test.
    void SetUp() override {
        g_today = kFirstDay;
        telemetry_set_date_source(&fake_today);
        TelemetryState state;
        state.file_path = folder / "tavrune_telemetry.json";
        state.install_id = kId;
        state.stored_days = {
            {kDay1, counts_with_runs(1)}, {kDay2, counts_with_runs(2)}, {kFirstDay, counts_with_runs(3)}};
        state.current_day = kFirstDay;
        state.enabled = true;
        lock_telemetry().state() = std::move(state);
        // Hands out the same client each time, so all requests of a test collect in one place.
        target.make_client = [this] { return client; };
        target.origin = "https://usage.test";
    }
    void TearDown() override {
        lock_telemetry().state().reset();
        telemetry_set_date_source(nullptr);
    }
    // Takes the lock itself and needs a state to be present; the tests call it after their own
    // guards are gone.
    static std::set<LocalDate> stored() {
        std::set<LocalDate> out;
        auto guard = lock_telemetry();
        for (const auto& [d, c] : guard.state()->stored_days) out.insert(d);
        return out;
    }
    static test::ScriptedReply ok() { return {200, {}, R"({"ok":true})"}; }

    test::EngineTempFolder folder;
    std::shared_ptr<test::FakeHttpClient> client = std::make_shared<test::FakeHttpClient>();
    UsageUploadTarget target;
    HeldThreads threads;
};

TEST_F(UsageUpload, BodyIsCompactWithKeysAndNamesInTheirFixedOrder) {
    Counts c;
    c.runs = 4;
    c.features[UsageFeature::Sync] = 2;
    c.features[UsageFeature::Record] = 1;
    c.errors[UsageErrorKind::Other] = 7;
    EXPECT_EQ(usage_upload_body(kId, kDay1, c),
              R"({"v":"14.1.2","id":"0123456789abcdef0123456789abcdef","day":"2024-05-14","runs":4,)"
              R"("features":{"record":1,"sync":2},"kinds":{},"errors":{"other":7}})");
    // A year below 1000 is padded to four digits, and a day without counts still carries all its
    // keys.
    EXPECT_EQ(usage_upload_body(kId, LocalDate{year{987}, month{1}, day{2}}, Counts{}),
              R"({"v":"14.1.2","id":"0123456789abcdef0123456789abcdef","day":"0987-01-02","runs":0,)"
              R"("features":{},"kinds":{},"errors":{}})");
}

TEST_F(UsageUpload, PastDaysGoOldestFirstOnOneThreadAndLeaveTheFileWhenAccepted) {
    client->replies = {ok(), ok()};
    telemetry_maybe_upload(target, threads);
    ASSERT_EQ(threads.started.size(), 1u);
    EXPECT_EQ(threads.started[0].first, "tavrune-telemetry");
    // The flag is already set although the body has not run, so it belongs to the start and not to
    // the thread's work.
    EXPECT_TRUE(lock_telemetry().state()->upload_in_progress);
    threads.run_all();

    ASSERT_EQ(client->requests.size(), 2u);
    const auto& first = client->requests[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.url, "https://usage.test/api/telemetry");
    EXPECT_EQ(first.headers, (decltype(first.headers){{"Content-Type", "application/json"}}))
        << "no User-Agent, Accept or Authorization";
    EXPECT_EQ(first.body, usage_upload_body(kId, kDay1, counts_with_runs(1)));
    EXPECT_EQ(client->requests[1].body, usage_upload_body(kId, kDay2, counts_with_runs(2)));
    EXPECT_EQ(stored(), std::set<LocalDate>{kFirstDay}) << "today is never sent";
    EXPECT_FALSE(lock_telemetry().state()->upload_in_progress);

    // One attempt a day.
    telemetry_maybe_upload(target, threads);
    EXPECT_TRUE(threads.started.empty());
}

TEST_F(UsageUpload, RefusedOrUnconfirmedDaysStayAndDoNotStopTheNext) {
    // Acceptance takes both a success status and a JSON true under "ok". The 500 reply has a good
    // body and fails by its status alone; the text "true" is not the boolean. The last entry
    // scripts a connection error in place of an answer.
    const std::vector<std::pair<const char*, test::ScriptedReply>> failures = {
        {"500", {500, {}, R"({"ok":true})"}},
        {"ok false", {200, {}, R"({"ok":false})"}},
        {"empty", {200, {}, ""}},
        {"no ok", {200, {}, R"({"fine":true})"}},
        {"ok as text", {200, {}, R"({"ok":"true"})"}},
        {"no connection", {0, {}, "", std::string("timeout")}},
    };
    for (const auto& [what, failure] : failures) {
        SCOPED_TRACE(what);
        // A fresh state brings back all three days and forgets today's attempt; without it the
        // second round would start no thread.
        SetUp();
        client->requests.clear();
        client->replies = {failure, ok()};
        telemetry_maybe_upload(target, threads);
        threads.run_all();
        EXPECT_EQ(client->requests.size(), 2u);
        // The failure met kDay1, which stays; kDay2 was accepted and is gone, and kFirstDay was
        // not due.
        EXPECT_EQ(stored(), (std::set<LocalDate>{kDay1, kFirstDay}));
    }
    // The failed day is offered again on the next date.
    g_today = LocalDate{year{2024}, month{5}, day{18}};
    // From the 18th, both kDay1 and kFirstDay are past, so two replies are needed and no day is
    // left afterwards.
    client->requests.clear();
    client->replies = {ok(), ok()};
    telemetry_maybe_upload(target, threads);
    threads.run_all();
    ASSERT_EQ(client->requests.size(), 2u);
    EXPECT_EQ(client->requests[0].body, usage_upload_body(kId, kDay1, counts_with_runs(1)));
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(std::filesystem::exists(folder / "tavrune_telemetry.json"))
        << "the file goes with its last day";
}

TEST_F(UsageUpload, SwitchingCountingOffDuringAnUploadStopsIt) {
    client->replies = {ok(), ok()};
    telemetry_maybe_upload(target, threads);
    {
        auto guard = lock_telemetry();
        guard.state()->generation += 1;  // off and on again while the thread waits
    }
    threads.run_all();
    // The body finds a generation other than the one it was started under and sends nothing. The
    // days stay stored, and the flag must still be cleared.
    EXPECT_TRUE(client->requests.empty());
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_FALSE(lock_telemetry().state()->upload_in_progress);
}

TEST_F(UsageUpload, NothingPastMeansNoThreadUntilTheDateChanges) {
    {
        auto guard = lock_telemetry();
        guard.state()->stored_days.erase(kDay1);
        guard.state()->stored_days.erase(kDay2);
    }
    telemetry_maybe_upload(target, threads);
    EXPECT_TRUE(threads.started.empty());
    // The attempt is noted even though there was nothing to send.
    EXPECT_EQ(lock_telemetry().state()->last_attempt_day, kFirstDay);
    telemetry_maybe_upload(target, threads);
    EXPECT_TRUE(threads.started.empty());

    g_today = LocalDate{year{2024}, month{5}, day{18}};
    telemetry_maybe_upload(target, threads);
    EXPECT_EQ(threads.started.size(), 1u) << "yesterday is now past";
}

TEST_F(UsageUpload, AFailedThreadStartWaitsForTheNextDate) {
    threads.refuse = true;
    telemetry_maybe_upload(target, threads);
    // A refused start must take the flag back, but the day's attempt is used up, so the second
    // call does not try again.
    EXPECT_FALSE(lock_telemetry().state()->upload_in_progress);
    threads.refuse = false;
    telemetry_maybe_upload(target, threads);
    EXPECT_TRUE(threads.started.empty());
}

TEST_F(UsageUpload, PreviewModesSendNothingButStillMoveTheDay) {
    set_env("TAVRUNE_UI_PREVIEW", "");
    g_today = LocalDate{year{2024}, month{5}, day{18}};
    telemetry_maybe_upload(target, threads);
    // The environment belongs to the whole process, so a variable left set would silence uploads
    // in later tests too.
    unset_env("TAVRUNE_UI_PREVIEW");
    EXPECT_TRUE(threads.started.empty());
    EXPECT_EQ(lock_telemetry().state()->current_day, g_today);
    // SetUp made no file, so its presence shows that moving to the new day stored the counts.
    EXPECT_TRUE(std::filesystem::exists(folder / "tavrune_telemetry.json"));
}

}  // namespace
}  // namespace tav
