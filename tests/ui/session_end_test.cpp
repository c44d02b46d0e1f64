// Windows ending the session (log-off, shutdown): the main window runs the quit with
// saving before it lets the session go on, and waits, within a limit, for the engine's
// threads to end.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/shutdown.h"
#include "main_window_harness.h"
#include "ui/main_app/app_logic.h"

namespace tav::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace vc = viewport_command;

TEST(SessionEnd, SavesUnsavedMacrosAndQuitsBeforeReturning) {
    struct Case {
        const char* name;
        bool dirty;
        bool recording;
        std::optional<std::string> save_error;
        bool quits;
        std::size_t saves;
    };
    // A running recording counts as unsaved work even though dirty is false. A failed save must
    // stop the quit: quitting stays false, dirty stays true and no Close is sent.
    const Case cases[] = {
        {"unsaved macros", true, false, std::nullopt, true, 1},
        {"a recording still running", false, true, std::nullopt, true, 1},
        {"nothing unsaved", false, false, std::nullopt, true, 0},
        {"the save fails: the engine stays up", true, false, std::string("디스크가 가득 찼습니다."), false,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MainWindowFixture f(true);
        f.harness->ops.save_error = c.save_error;
        {
            // The inner scope ends this engine handle before quit_at_session_end works on the same
            // engine.
            auto e = f.engine();
            e->dirty = c.dirty;
            if (c.recording) e->recorder.emplace();
        }
        // The window's geometry goes into the state as at any quit.
        f.ui.viewport.is_maximized = false;
        // The call below runs outside a drawn frame, so the context has to be made current by
        // hand.
        f.ui.context.make_current();
        // Nobody sends a Quit event in this test, so the short limit keeps the wait from slowing
        // each case.
        EXPECT_EQ(quit_at_session_end(f.app, 20ms), c.quits);
        auto e = f.engine();
        EXPECT_EQ(e->quitting, c.quits);
        EXPECT_EQ(f.harness->ops.count("save_macros"), c.saves);
        EXPECT_EQ(e->dirty, c.save_error.has_value());
        EXPECT_EQ(f.app.quit_confirmed, c.quits);
        EXPECT_EQ(f.ui.viewport.sent<vc::Close>().size(), c.quits ? 1U : 0U);
    }
}

TEST(SessionEnd, WaitsForTheEngineToEndButNoLongerThanTheLimit) {
    struct Case {
        const char* name;
        bool engine_reports_quit;
        std::chrono::milliseconds limit;
        std::chrono::milliseconds at_least;
        std::chrono::milliseconds at_most;
    };
    // The engine side sleeps 50 ms but may start before the clock is read, hence the lower bound
    // of 40 ms. The upper bound of 2000 ms lies far below the 5000 ms limit, so a wait that missed
    // the Quit would fail.
    const Case cases[] = {
        {"the engine's Quit ends the wait", true, 5000ms, 40ms, 2000ms},
        {"without it the limit does", false, 150ms, 150ms, 2000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MainWindowFixture f(true);
        auto [tx, rx] = make_channel<AppEvent>();
        f.app.events = std::move(rx);
        // Declared after the channel, so the thread is joined before the sender it refers to is
        // destroyed.
        std::jthread engine_side([&tx, &c] {
            std::this_thread::sleep_for(50ms);
            // An event other than Quit must not end the wait: in the second case it is all that
            // arrives, and the wait still has to last 150 ms.
            tx.send(app_event::Status{"저장했습니다."});
            if (c.engine_reports_quit) tx.send(app_event::Quit{});
        });
        f.ui.context.make_current();
        const auto start = Clock::now();
        // The result is true in both cases: running out of time does not turn the quit into a
        // refusal.
        EXPECT_TRUE(quit_at_session_end(f.app, c.limit));
        const auto took = Clock::now() - start;
        EXPECT_GE(took, c.at_least);
        EXPECT_LE(took, c.at_most);
    }
}

}  // namespace
}  // namespace tav::ui
