/*
 * A recording probe and a recording opener show how probe_web_first chooses between the web page
 * and the app: it asks for the version manifest, and only an answer leads to opening the browser.
 * The outcome then tells a missing answer from a browser that failed to open. The URL helpers are
 * checked on their own.
 */
#include "startup/web_first.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tav::startup {
namespace {

class FakeProbe final : public WebProbe {
  public:
    bool answers = true;
    std::vector<std::string> requests;
    bool get_succeeds(std::string_view url, std::string_view user_agent,
                      std::chrono::milliseconds deadline) override {
        // Address, user agent and deadline in milliseconds go into one string, so a single
        // comparison covers them all and also the number of requests.
        requests.push_back(std::string(url) + " | " + std::string(user_agent) + " | " +
                           std::to_string(deadline.count()));
        return answers;
    }
};

TEST(WebFirst, TheServiceAndTheBrowserDecideTheWay) {
    struct Case {
        bool answers;
        bool browser_opens;
        WebFirstOutcome outcome;
        std::vector<std::string> opened;
    };
    // A failing browser still leaves its address in the list, because the opener records the
    // target before it fails. Without an answer the list must stay empty.
    const std::vector<Case> cases = {
        {true, true, WebFirstOutcome::Opened, {"https://tavrune.com/?from=app"}},
        {true, false, WebFirstOutcome::BrowserFailed, {"https://tavrune.com/?from=app"}},
        {false, true, WebFirstOutcome::NoAnswer, {}},
    };
    for (const auto& c : cases) {
        FakeProbe probe;
        probe.answers = c.answers;
        std::vector<std::string> opened;
        const auto outcome = probe_web_first(
            probe,
            [&](std::string_view target) -> Result<void> {
                opened.emplace_back(target);
                if (!c.browser_opens) return fail("ShellExecute 2");
                return {};
            },
            "https://tavrune.com/");
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(probe.requests,
                  std::vector<std::string>{"https://tavrune.com/version.json | tavrune | 3000"});
        EXPECT_EQ(opened, c.opened);
    }
}

TEST(WebFirst, UrlsJoinTheOriginWithOneSlash) {
    // With or without the final slash, the origin must give the same two addresses.
    for (const char* origin : {"http://127.0.0.1:47615/", "http://127.0.0.1:47615"}) {
        EXPECT_EQ(version_manifest_url(origin), "http://127.0.0.1:47615/version.json");
        EXPECT_EQ(start_page_url(origin), "http://127.0.0.1:47615/?from=app");
    }
}

}  // namespace
}  // namespace tav::startup
