#pragma once
// The main window's application object in headless frames: with a hand-built engine
// (the engine tests' harness, behind the engine lock) or without one (the preview), a
// scripted desktop, and the queued jobs run the way the per-frame logic runs them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "fake_app_platform.h"
#include "ui/main_app/main_app.h"
#include "ui_harness.h"

namespace tav::ui::test {

struct MainWindowFixture {
    HeadlessUi ui;
    std::unique_ptr<tav::test::EngineHarness> harness;
    std::shared_ptr<ScriptedAppPlatform> platform = std::make_shared<ScriptedAppPlatform>();
    MainApp app;

    explicit MainWindowFixture(bool with_engine, int font_size = 10) : ui(font_size) {
        app.platform = platform;
        if (with_engine) {
            harness = std::make_unique<tav::test::EngineHarness>();
            app.engine = std::make_shared<Locked<Engine>>(std::move(harness->engine));
        }
    }

    // The queued jobs against the locked engine, in order; the last status text.
    std::optional<std::string> run_jobs() {
        std::vector<UiJob> jobs = std::move(app.jobs);
        app.jobs.clear();
        std::optional<std::string> last;
        if (!app.engine) return last;
        auto engine = app.engine->lock();
        for (UiJob& job : jobs) {
            if (auto text = std::move(job)(*engine)) last = std::move(text);
        }
        return last;
    }

    [[nodiscard]] Locked<Engine>::Guard engine() const { return app.engine->lock(); }
};

}  // namespace tav::ui::test
