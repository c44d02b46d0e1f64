#pragma once
// A harness for live input and runs: the engine harness with this module's
// operations installed, a fake live desktop (cursor, pixels, windows,
// auto-fire threads counted, a fake run desktop), and short ways to send key
// and mouse events, keys marked with their held modifiers as the key
// translator marks them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_harness.h"
#include "engine/live.h"
#include "engine/live_desktop.h"
#include "hooks/held_modifiers.h"
#include "hooks/hook_event.h"
#include "input/key_names.h"
#include "support/fake_desktop.h"

namespace tav::test {

class FakeLiveDesktop final : public LiveDesktop {
public:
    struct Fired {
        std::string target;  // "mouse left", "key f"
        std::int64_t rate = 0;
        TurboFlag flag;
    };

    ScreenPoint cursor_pos() override { return cursor; }
    std::optional<Rgb> read_pixel(ScreenPoint at) override {
        const auto it = pixels.find({at.x, at.y});
        if (it == pixels.end()) return std::nullopt;
        return it->second;
    }
    std::optional<WindowAtPoint> window_at_point(std::int32_t x, std::int32_t y) override {
        if (!window_title) return std::nullopt;
        return WindowAtPoint{*window_title, x - window_origin.x, y - window_origin.y};
    }
    std::uint32_t double_click_ms() override { return double_click; }
    void spawn_turbo_mouse(std::string button, std::int64_t rate, TurboFlag flag) override {
        fired.push_back({"mouse " + button, rate, std::move(flag)});
    }
    void spawn_turbo_key(std::string key, std::int64_t rate, TurboFlag flag) override {
        fired.push_back({"key " + key, rate, std::move(flag)});
    }
    std::shared_ptr<Desktop> run_desktop() override { return desktop; }

    // Firing threads whose flag is still set.
    [[nodiscard]] std::vector<std::string> firing() const {
        std::vector<std::string> out;
        for (const auto& f : fired) {
            if (f.flag && f.flag->load()) out.push_back(f.target);
        }
        return out;
    }

    ScreenPoint cursor{};
    std::map<std::pair<std::int32_t, std::int32_t>, Rgb> pixels;
    std::optional<std::string> window_title;
    ScreenPoint window_origin{};
    std::uint32_t double_click = 500;
    std::vector<Fired> fired;
    std::shared_ptr<testing::FakeDesktop> desktop = std::make_shared<testing::FakeDesktop>();
};

struct LiveHarness : EngineHarness {
    std::shared_ptr<FakeLiveDesktop> live = std::make_shared<FakeLiveDesktop>();
    HeldModifiers held_modifiers;  // the key translator's part
    std::set<std::string> keyboard_down;  // modifier keys the keyboard reports down

    LiveHarness() {
        install_live_operations(engine.ops);
        engine.live = live;
        engine.settings["start_delay"] = json_uint(0);
    }

    // The keyboard's own modifier state follows every key sent here, the
    // synthesised ones included, as the system's does; a test that loses a
    // key-up on its way to the hooks changes it by hand.
    void key(std::string name, bool down, bool injected = false) {
        std::uint8_t keyboard = 0;
        for (const auto& held : keyboard_down) keyboard |= modifier_group_bit(*modifier_group(held));
        if (modifier_group(name)) {
            if (down) {
                keyboard_down.insert(name);
            } else {
                keyboard_down.erase(name);
            }
        }
        hook::Key event{name, down, injected};
        event.held_modifiers = held_modifiers.on_key(name, down, injected, keyboard);
        handle_hook_event(engine, event);
    }
    // Presses the names in order, then releases them in reverse order.
    void chord(const std::vector<std::string>& names) {
        for (const auto& n : names) key(n, true);
        for (auto it = names.rbegin(); it != names.rend(); ++it) key(*it, false);
    }
    void button(std::string name, bool down, std::int32_t x = 0, std::int32_t y = 0, bool injected = false) {
        handle_hook_event(engine, hook::MouseButton{std::move(name), down, injected, x, y});
    }
    void move(std::int32_t x, std::int32_t y) { handle_hook_event(engine, hook::MouseMove{false, x, y}); }
    void wheel(std::int32_t delta, std::int32_t x = 0, std::int32_t y = 0) {
        handle_hook_event(engine, hook::Wheel{false, x, y, delta});
    }
    void advance(std::chrono::milliseconds d) { platform->advance(d); }

    std::size_t add_macro(std::string name, std::vector<Step> steps, Json properties = Json::object()) {
        Macro m{std::move(name), std::move(steps), std::move(properties)};
        engine.macros.push_back(std::move(m));
        return engine.macros.size() - 1;
    }

    // Every toast text, from the overlay or the window.
    std::vector<std::string> toasts() {
        std::vector<std::string> out;
        for (auto& t : take_events_of<app_event::Toast>()) out.push_back(t.text);
        return out;
    }

    // Runs the held run thread to its end and lets the tick finish the run.
    void finish_run() {
        platform->fake_threads.run("tavrune-run");
        if (engine.active_run) {
            auto run = std::move(*engine.active_run);
            engine.active_run.reset();
            (void)run.thread.join();
        }
    }
};

inline Step key_step(std::string key, std::string action) {
    return Step{{"type", "key"}, {"key", std::move(key)}, {"action", std::move(action)}};
}
inline Step delay_step(double sec) { return Step{{"type", "delay"}, {"sec", json_float(sec)}}; }
inline Step kind_step(std::string kind) { return Step{{"type", std::move(kind)}}; }

}  // namespace tav::test
