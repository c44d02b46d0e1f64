// Under Wine: the step editor in its own native window over a real main window, with
// the engine tests' engine behind the lock. Every kind opens from the palette and from
// a step (a screenshot of each lands in editor-shots/); Enter applies a delay step and
// selects the new row; Esc closes without a change; a drag on the capture worker's own
// overlay (real input through SendInput) captures a picture of a flat area with the
// low-contrast warning and the search region grown and clamped, and a search region
// exactly as dragged. With the real engine and its hooks: the capture key takes the
// pointer's position; a CSV chosen in the system's file dialog fills the table; while a
// large table loads on a worker and while Apply prepares it, the windows keep drawing with
// the progress shown and the emergency stop key ends a run.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base64.h"
#include "core/path.h"
#include "core/win_util_win.h"
#include "engine/engine.h"
#include "engine/engine_harness.h"
#include "engine/live_win_harness.h"
#include "fake_app_platform.h"
#include "file_dialog_win.h"
#include "image_find/image_search.h"
#include "image_find/png_encode.h"
#include "runner/activation_win.h"
#include "runner/keys_seen_win.h"
#include "screen/screen_capture_win.h"
#include "settings/settings.h"
#include "steps/macro.h"
#include "ui/editors/step_editor.h"
#include "ui/main_app/main_app.h"
#include "ui/main_view/step_editor_link.h"
#include "ui/shell/window_shell_win.h"
#include "ui_harness.h"

namespace tav::ui {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const kinds[] = {"key",        "text",       "delay",      "mouse",      "run",
                             "call",       "activate",   "wait_pixel", "find_image", "if_start",
                             "loop_start", "data_start", "divider"};

Json step_of(std::string_view kind) {
    Json s = Json::object();
    s["type"] = kind;
    if (kind == "key") s["key"] = "a";
    if (kind == "text") s["text"] = "안녕하세요";
    if (kind == "delay") s["ms"] = 250;
    if (kind == "run") s["cmd"] = "notepad.exe";
    if (kind == "call") s["name"] = "다른 매크로";
    if (kind == "activate") s["title"] = "메모장";
    if (kind == "wait_pixel") s["color"] = "#336699";
    if (kind == "data_start") {
        s["header"] = Json::array({"이름", "값"});
        s["rows"] = Json::array({Json::array({"가", "1"}), Json::array({"나", "2"})});
        s["path"] = "";
    }
    return s;
}

// A main window whose frame hosts the editor as the program's does, with a script run
// at the end of every frame until it asks to stop.
struct EditorWindow {
    std::unique_ptr<WindowShell> shell;
    std::unique_ptr<tav::test::EngineHarness> harness = std::make_unique<tav::test::EngineHarness>();
    std::shared_ptr<test::ScriptedAppPlatform> platform = std::make_shared<test::ScriptedAppPlatform>();
    MainApp app;
    WidgetProbe probe;
    float drawn_height = 0;  // the editor's client height in the last frame drawn

    EditorWindow() : EditorWindow(nullptr) {}

    // With `live` the window works on that engine (real hooks) instead of the harness's.
    explicit EditorWindow(tav::SharedEngine live) {
        test::use_fake_windir();
        ShellOptions options;
        options.title = "tavrune editor host";
        options.width = 900;
        options.height = 640;
        options.position = POINT{0, 0};
        options.fonts = test::shared_fonts(10);
        auto created = WindowShell::create(options);
        EXPECT_TRUE(created) << created.error().full_text();
        if (created) shell = std::move(*created);
        std::vector<Macro> macros{Macro{"시험", {}, Json::object()},
                                  Macro{"다른 매크로", {}, Json::object()}};
        for (const char* kind : kinds) macros[0].steps.push_back(step_of(kind));
        app.platform = platform;
        app.settings = default_settings();
        if (live) {
            live->lock()->macros = std::move(macros);
            app.engine = std::move(live);
        } else {
            harness->engine.macros = std::move(macros);
            app.engine = std::make_shared<Locked<Engine>>(std::move(harness->engine));
        }
        app.snapshot.macro_rows = {MacroListItem{"시험", "1", "기본", 0, false},
                                   MacroListItem{"다른 매크로", "1", "기본", 1, false}};
    }

    [[nodiscard]] HWND editor_hwnd() const {
        WindowShell* s = shell->secondary(step_editor_window);
        return s != nullptr ? s->hwnd() : nullptr;
    }
    [[nodiscard]] std::vector<Step> steps() const { return app.engine->lock()->macros[0].steps; }

    // Frames until `script` returns false (or `limit` passes).
    void run(const std::function<bool(WindowShell&)>& script, Clock::duration limit = 20s) {
        const auto start = Clock::now();
        // The main window draws nothing of its own: a flat area to capture.
        shell->run([&](WindowShell& w) {
            if (WindowShell* s = w.secondary(step_editor_window)) {
                s->ui().state().probe = &probe;
                probe.clear();
            }
            // The editor draws this frame at the size its window has now.
            RECT client{};
            drawn_height = editor_hwnd() != nullptr && GetClientRect(editor_hwnd(), &client)
                               ? static_cast<float>(client.bottom)
                               : 0;
            if (app.step_editor) {
                StepEditorBox editor = std::move(app.step_editor);
                if (!show_step_editor(*editor, app, w.hwnd())) app.step_editor = std::move(editor);
            }
            // The engine's status line, as the window's snapshot copies it every frame.
            app.snapshot.status_text = app.engine->lock()->status_text;
            if (!script(w) || Clock::now() - start > limit) w.send(viewport_command::Close{});
            w.request_repaint_after(15ms);
        });
    }
};

// The window's rectangle as a PNG in editor-shots/.
void save_shot(HWND hwnd, const std::string& name) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    auto picture = capture_screen_region(CaptureRect{r.left, r.top, r.right, r.bottom});
    ASSERT_TRUE(picture) << picture.error().full_text();
    auto png = encode_png_rgba(*picture);
    ASSERT_TRUE(png);
    std::filesystem::create_directories("editor-shots");
    std::ofstream out(std::filesystem::path("editor-shots") / (name + ".png"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

// Whether the OK/Cancel row lies inside the editor window's client area in the last frame.
bool buttons_inside(const EditorWindow& w) {
    const WidgetRecord* cancel = w.probe.find("취소");
    return cancel != nullptr && cancel->rect.Max.y <= w.drawn_height;
}

std::wstring title_of(HWND hwnd) {
    wchar_t buffer[64] = {};
    GetWindowTextW(hwnd, buffer, 64);
    return buffer;
}

void post_key(HWND hwnd, WPARAM vk) {
    const LPARAM lp = 1 | (LPARAM{MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC)} << 16);
    PostMessageW(hwnd, WM_KEYDOWN, vk, lp);
    PostMessageW(hwnd, WM_KEYUP, vk, lp | (LPARAM{1} << 30) | (LPARAM{1} << 31));
}

// A click on the widget the last frame drew with this label, posted to the editor window.
bool click_widget(const EditorWindow& w, std::string_view label) {
    const WidgetRecord* b = w.probe.find(label);
    if (b == nullptr || w.editor_hwnd() == nullptr) return false;
    const LPARAM at =
        MAKELPARAM(static_cast<int>(b->rect.GetCenter().x), static_cast<int>(b->rect.GetCenter().y));
    PostMessageW(w.editor_hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(w.editor_hwnd(), WM_LBUTTONUP, 0, at);
    return true;
}

TEST(StepEditorOnWine, EveryKindOpensFromThePaletteAndFromAStepAndEscClosesWithoutAChange) {
    EditorWindow w;
    ASSERT_TRUE(w.shell);
    const std::vector<Step> before = w.steps();
    // Each kind twice: added from the palette after row 0, then its step edited.
    std::size_t index = 0;
    int phase = 0;  // 0 open, 1 wait for the window, 2 closing
    int frames_open = 0;
    std::vector<std::string> problems;
    w.run(
        [&](WindowShell& main) {
            if (index >= 2 * std::size(kinds)) return false;
            const std::string kind = kinds[index / 2];
            const bool editing = index % 2 == 1;
            const std::string name = kind + (editing ? "-edit" : "-add");
            switch (phase) {
                case 0:
                    if (editing) {
                        edit_existing_step(w.app, 0, index / 2);
                    } else {
                        edit_new_step(w.app, 0, true, 0, kind);
                    }
                    if (!w.app.step_editor) problems.push_back(name + ": no editor");
                    phase = 1;
                    frames_open = 0;
                    break;
                case 1:
                    if (w.editor_hwnd() != nullptr && ++frames_open == 6) {
                        const HWND e = w.editor_hwnd();
                        if (title_of(e) != (editing ? L"동작 편집" : L"동작 추가"))
                            problems.push_back(name + ": title");
                        if (IsWindowEnabled(main.hwnd())) problems.push_back(name + ": main window enabled");
                        if (GetWindow(e, GW_OWNER) != main.hwnd()) problems.push_back(name + ": not owned");
                        if (!buttons_inside(w)) problems.push_back(name + ": buttons below the window");
                        save_shot(e, name);
                        // A key step takes Esc as the key to record: it closes with its button.
                        if (kind == "key") {
                            PostMessageW(e, WM_CLOSE, 0, 0);
                        } else {
                            post_key(e, VK_ESCAPE);
                        }
                        phase = 2;
                    }
                    break;
                default:
                    if (!w.app.step_editor && w.editor_hwnd() == nullptr) {
                        if (!IsWindowEnabled(main.hwnd()))
                            problems.push_back(name + ": main window still disabled");
                        ++index;
                        phase = 0;
                    }
                    break;
            }
            return true;
        },
        120s);
    EXPECT_EQ(index, 2 * std::size(kinds));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_EQ(w.steps(), before);
}

TEST(StepEditorOnWine, EnterAppliesADelayStepAndSelectsTheNewRow) {
    EditorWindow w;
    ASSERT_TRUE(w.shell);
    const std::size_t count = w.steps().size();
    bool opened = false;
    bool entered = false;
    w.run([&](WindowShell&) {
        if (!opened) {
            edit_new_step(w.app, 0, true, 2, "delay");
            opened = true;
            return true;
        }
        if (!entered && w.editor_hwnd() != nullptr && w.probe.find("확인") != nullptr) {
            post_key(w.editor_hwnd(), VK_RETURN);
            entered = true;
        }
        return w.app.step_editor != nullptr || w.editor_hwnd() != nullptr;
    });
    ASSERT_TRUE(entered);
    const std::vector<Step> steps = w.steps();
    ASSERT_EQ(steps.size(), count + 1);
    EXPECT_EQ(steps[3].value("type", ""), "delay");
    EXPECT_EQ(w.app.engine->lock()->selected_rows, std::vector<std::size_t>{3});
    EXPECT_EQ(w.app.scroll_to_step_row, std::optional<std::size_t>(3));
    EXPECT_FALSE(w.app.step_editor);
}

// Presses at `from`, drags to `to` and releases, as the user's mouse would.
void drag(POINT from, POINT to) {
    const auto move = [](POINT p, DWORD extra) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = static_cast<LONG>(p.x * 65535 / (GetSystemMetrics(SM_CXSCREEN) - 1));
        in.mi.dy = static_cast<LONG>(p.y * 65535 / (GetSystemMetrics(SM_CYSCREEN) - 1));
        in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | extra;
        SendInput(1, &in, sizeof(in));
    };
    move(from, 0);
    std::this_thread::sleep_for(60ms);
    move(from, MOUSEEVENTF_LEFTDOWN);
    for (int i = 1; i <= 8; ++i) {
        std::this_thread::sleep_for(25ms);
        move(POINT{from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8}, 0);
    }
    std::this_thread::sleep_for(60ms);
    move(to, MOUSEEVENTF_LEFTUP);
}

// The overlay's selection layer: a visible top-level window of another thread covering
// the screen's origin.
bool selection_layer_shown() {
    HWND at = WindowFromPoint(POINT{5, 5});
    return at != nullptr && GetWindowThreadProcessId(at, nullptr) != GetCurrentThreadId();
}

TEST(StepEditorOnWine, ADragCapturesAFlatPictureAndItsRegionAndASearchRegion) {
    struct Case {
        const char* name;
        const char* button;
        POINT from;
        POINT to;
        Json region;
        bool image;
    };
    const Case cases[] = {
        {"image of a flat area", "이미지 캡처", {30, 30}, {90, 80}, Json::array({0, 0, 250, 240}), true},
        {"search region as dragged",
         "검색 영역 지정",
         {40, 50},
         {345, 260},
         Json::array({40, 50, 345, 260}),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorWindow w;
        ASSERT_TRUE(w.shell);
        int stage = 0;
        std::jthread mouse;
        std::atomic<bool> dragged{false};
        int inside = 0;  // frames in a row with the buttons inside the window
        w.run([&](WindowShell&) {
            switch (stage) {
                case 0:
                    edit_existing_step(w.app, 0, 8);  // the find_image step
                    stage = 1;
                    return true;
                case 1:
                    if (click_widget(w, c.button)) stage = 2;
                    return true;
                case 2:
                    // The window hides while the worker's overlay waits for the drag.
                    if (w.app.step_editor && w.app.step_editor->capture_rx && selection_layer_shown()) {
                        mouse = std::jthread([&] {
                            drag(c.from, c.to);
                            dragged = true;
                        });
                        stage = 3;
                    }
                    return true;
                default:
                    // Frames as slow as a busy machine's while the selection is up: the
                    // host repaints what the layer covered only at its next frame, and
                    // the picture must not be taken before.
                    if (w.app.step_editor && w.app.step_editor->capture_rx)
                        std::this_thread::sleep_for(300ms);
                    // The answer arrived, the window is back and has grown to the warning.
                    if (dragged && w.app.step_editor && !w.app.step_editor->capture_rx &&
                        w.editor_hwnd() != nullptr && IsWindowVisible(w.editor_hwnd())) {
                        inside = buttons_inside(w) ? inside + 1 : 0;
                    }
                    return inside < 2;
            }
        });
        ASSERT_TRUE(dragged);
        ASSERT_TRUE(w.app.step_editor);
        EXPECT_TRUE(buttons_inside(w)) << "the window grows to the warning";
        const StepEditor& editor = *w.app.step_editor;
        EXPECT_EQ(editor.step_json.value("region", Json()), c.region);
        if (c.image) {
            auto picture = decode_step_image(editor.step_json.value("image", std::string()));
            ASSERT_TRUE(picture) << picture.error().full_text();
            EXPECT_EQ(picture->width, 60u);
            EXPECT_EQ(picture->height, 50u);
            EXPECT_EQ(editor.error_text, std::optional<std::string>(low_contrast_warning));
        }
        save_shot(w.editor_hwnd(), std::string("capture-") + (c.image ? "image" : "region"));
    }
}

// A key combination pressed on the X display while the window titled `title` has the
// X focus, the modifiers held down around the key as a hand holds them: the key goes
// down once the engine holds the modifiers, and they go up once `answered` holds. The
// focus is given before the modifiers and not again before the key: Wine can forget the
// held modifiers when the focus is given again, and the engine then takes them for let go.
// Empty when all went so; otherwise what did not.
std::string press_chord(const testing::LiveEngine& engine, const std::string& title,
                        const std::string& modifiers, const std::string& key,
                        const std::function<bool()>& answered) {
    std::set<std::string> groups;
    std::wstring down, up;
    for (std::size_t at = 0; at < modifiers.size();) {
        const std::size_t plus = std::min(modifiers.find('+', at), modifiers.size());
        const std::string m = modifiers.substr(at, plus - at);
        groups.insert(m);
        down.append(L"keydown ").append(to_wide(m)).append(L" ");
        up.insert(0, L"keyup " + to_wide(m) + L" ");
        at = plus + 1;
    }
    const auto held = [&] { return std::ranges::includes(engine.lock()->held_modifier_groups, groups); };
    std::string failure;
    if (testing::xdotool_in(title, down) != 0) {
        failure = "xdotool could not press " + modifiers;
    } else if (!testing::wait_until(held, 30s)) {
        failure = "the hooks never saw " + modifiers + " held";
    } else if (testing::run_unix_program(L"/usr/bin/xdotool key " + to_wide(key)) != 0) {
        failure = "xdotool could not press " + key;
    } else if (!testing::wait_until(answered, 30s)) {
        // What the engine made of the keys, to tell a key the hooks missed from one refused.
        auto e = engine.lock();
        failure = modifiers + "+" + key + " went unanswered; the engine held";
        for (const std::string& k : e->held_keys) failure += " " + k;
        failure += ", status \"" + e->status_text + "\", last run log line \"" +
                   (e->run_log.empty() ? std::string() : e->run_log.back()) + "\"";
    }
    if (testing::xdotool_in(title, up) != 0 && failure.empty())
        failure = "xdotool could not release " + modifiers;
    return failure;
}

TEST(StepEditorLiveOnWine, TheCaptureKeyTakesThePointersPositionIntoXAndY) {
    testing::TempFolder data;
    testing::LiveEngine engine(data.path());
    ASSERT_TRUE(engine.hooked()) << engine.start_error();
    EditorWindow w(engine.shared());
    ASSERT_TRUE(w.shell);
    const POINT spot{321, 234};
    int stage = 0;
    int armed_frames = 0;
    std::jthread hand;
    std::string hand_failure = "the hand never ran";  // read after the hand is joined
    w.run([&](WindowShell&) {
        switch (stage) {
            case 0:
                edit_new_step(w.app, 0, true, 0, "mouse");
                stage = 1;
                return true;
            case 1:
                if (click_widget(w, "좌표 캡처")) stage = 2;
                return true;
            case 2:
                // A few frames armed, so the picture shows the armed hint.
                if (w.app.step_editor && w.app.step_editor->capture_armed && ++armed_frames == 4) {
                    save_shot(w.editor_hwnd(), "capture-point-armed");
                    hand = std::jthread([&] {
                        const int r = testing::run_unix_program(L"/usr/bin/xdotool mousemove " +
                                                                std::to_wstring(spot.x) + L" " +
                                                                std::to_wstring(spot.y));
                        testing::wait_until([&] {
                            POINT p{};
                            return GetCursorPos(&p) && p.x == spot.x && p.y == spot.y;
                        });
                        hand_failure = r != 0 ? "xdotool could not move the pointer"
                                              : press_chord(engine, "동작 추가", "ctrl+alt", "c", [&] {
                                                    return !engine.lock()->capture_target.has_value();
                                                });
                    });
                    stage = 3;
                }
                return true;
            default:
                return w.app.step_editor && w.app.step_editor->capture_armed;
        }
    });
    hand = {};
    EXPECT_EQ(hand_failure, "");
    ASSERT_TRUE(w.app.step_editor);
    const Json& step = w.app.step_editor->step_json;
    EXPECT_EQ(step.value("x", Json()), Json(spot.x)) << step.dump();
    EXPECT_EQ(step.value("y", Json()), Json(spot.y)) << step.dump();
    EXPECT_FALSE(w.app.step_editor->capture_armed);
    EXPECT_FALSE(w.app.step_editor->win_relative) << "the window-relative box was off";
    EXPECT_TRUE(engine.quit(ShutdownMode::Discard));
}

// The first two stages of a table test's frames: a new table-loop step, then its
// "CSV 파일 열기" clicked with `answer` started on `hand`, given the system's file dialog
// once it shows with `csv` typed as its file name (null when no such dialog came). The
// dialog runs inside the clicking frame until `answer` closes it. True while these
// stages go on; `stage` is 2 after them.
bool open_csv_in_dialog(EditorWindow& w, int& stage, std::jthread& hand, const std::filesystem::path& csv,
                        std::function<void(HWND)> answer) {
    switch (stage) {
        case 0:
            edit_new_step(w.app, 0, true, 0, "data_start");
            stage = 1;
            return true;
        case 1:
            if (w.probe.find("CSV 파일 열기") == nullptr) return true;
            hand = std::jthread([&csv, answer = std::move(answer)] { answer(file_dialog_named(csv)); });
            click_widget(w, "CSV 파일 열기");
            stage = 2;
            return true;
        default:
            return false;
    }
}

// The table came into the editor: its step holds the file's path.
bool table_loaded(const EditorWindow& w) {
    return w.app.step_editor && !w.app.step_editor->step_json.value("path", "").empty();
}

TEST(StepEditorLiveOnWine, ACsvChosenInTheFileDialogFillsTheTable) {
    testing::TempFolder data;
    const std::filesystem::path csv = data.path() / path_from_utf8("주소록 표.csv");
    {
        std::ofstream out(csv, std::ios::binary);
        out << "\xEF\xBB\xBF이름,주소,메모\r\n"
               "김철수,\"서울, 중구\",\"따옴표 \"\"인용\"\"\"\r\n"
               "\r\n"
               "이영희,부산,\"두 줄\n메모\"\r\n";
    }
    testing::LiveEngine engine(data.path());
    ASSERT_TRUE(engine.hooked()) << engine.start_error();
    EditorWindow w(engine.shared());
    ASSERT_TRUE(w.shell);
    w.app.platform = make_system_app_platform();
    int stage = 0;
    std::jthread hand;
    std::atomic<bool> typed{false};
    int filled_frames = 0;
    w.run(
        [&](WindowShell&) {
            const bool opening = open_csv_in_dialog(w, stage, hand, csv, [&](HWND dialog) {
                if (dialog == nullptr) return;
                typed = true;
                press_dialog_ok(dialog);
            });
            if (opening) return true;
            // A few frames after the table came in, so the picture shows it.
            if (typed && table_loaded(w)) ++filled_frames;
            return filled_frames < 4;
        },
        60s);
    hand = {};
    ASSERT_TRUE(typed) << "no file dialog with a focused file name field";
    ASSERT_TRUE(w.app.step_editor);
    const StepEditor& editor = *w.app.step_editor;
    EXPECT_EQ(editor.step_json.value("header", Json()), Json::array({"이름", "주소", "메모"}));
    EXPECT_EQ(editor.step_json.value("rows", Json()),
              Json::array({Json::array({"김철수", "서울, 중구", "따옴표 \"인용\""}),
                           Json::array({"이영희", "부산", "두 줄\n메모"})}));
    EXPECT_EQ(path_from_utf8(editor.step_json.value("path", std::string())), csv);
    EXPECT_TRUE(editor.header_row);
    EXPECT_FALSE(editor.error_text) << editor.error_text.value_or("");
    save_shot(w.editor_hwnd(), "table-from-csv");
    EXPECT_TRUE(engine.quit(ShutdownMode::Discard));
}

// Whether the frame just drawn showed the table worker's progress line.
bool progress_shown(const EditorWindow& w, std::string_view doing) {
    return std::ranges::any_of(w.probe.records(),
                               [&](const WidgetRecord& r) { return r.label.starts_with(doing); });
}

// The longest gap between frames, the frame it ended and their count, over a stretch
// of frames.
struct FrameGaps {
    Clock::time_point last{};
    Clock::duration longest{};
    int longest_at = 0;
    int frames = 0;
    void frame() {
        const auto now = Clock::now();
        if (frames > 0 && now - last > longest) {
            longest = now - last;
            longest_at = frames;
        }
        ++frames;
        last = now;
    }
};

// The times of one emergency stop: xdotool started, the hooks saw the key, the engine set
// the run's stop flag, the engine had no run any more.
struct StopTimes {
    std::atomic<Clock::time_point> pressed{Clock::time_point::max()};
    std::atomic<Clock::time_point> seen{Clock::time_point::max()};
    std::atomic<Clock::time_point> taken{Clock::time_point::max()};
    std::atomic<Clock::time_point> ended{Clock::time_point::max()};

    [[nodiscard]] std::string text() const {
        const auto after_seen = [&](Clock::time_point t) {
            return std::to_string(
                std::chrono::duration_cast<std::chrono::milliseconds>(t - seen.load()).count());
        };
        return "stop taken " + after_seen(taken.load()) + " ms and the run ended " +
               after_seen(ended.load()) + " ms after the hooks saw the key (" +
               std::to_string(
                   std::chrono::duration_cast<std::chrono::milliseconds>(ended.load() - pressed.load())
                       .count()) +
               " ms after xdotool started)";
    }
};

// A large table is read on a worker: while it loads both windows keep drawing with the
// progress shown, the run key pressed in another program starts a run and the emergency
// stop key ends it before the table is in. Apply then prepares the table on a worker as
// well: a run started before it is stopped while the table is being prepared, and the
// table reaches the engine.
TEST(StepEditorLiveOnWine, HotkeysAreAnsweredWhileALargeTableLoadsAndApplies) {
    testing::TempFolder data;
    const std::filesystem::path csv = data.path() / path_from_utf8("큰 표.csv");
    constexpr std::size_t rows = 200000;
    {
        std::ofstream out(csv, std::ios::binary);
        out << "가,나,다,라,마,바,사,아,자,차\n";
        std::string line;
        for (std::size_t r = 0; r < rows; ++r) {
            line.clear();
            for (int c = 0; c < 10; ++c) line += (c == 0 ? "" : ",") + std::to_string(r * 10 + c);
            line += '\n';
            out << line;
        }
    }
    // Away from the editor, so that its pictures show the editor rather than the target.
    testing::TargetProcess target({L"--no-second", L"--pos", L"700", L"680"});
    ASSERT_NE(target.main(), nullptr);
    testing::LiveEngine engine(data.path());
    ASSERT_TRUE(engine.hooked()) << engine.start_error();
    testing::KeysSeen keys_seen;
    ASSERT_TRUE(keys_seen.hooked());
    EditorWindow w(engine.shared());
    ASSERT_TRUE(w.shell);
    w.app.platform = make_system_app_platform();
    {
        // Selected: the run key runs it; it types until it is stopped.
        auto e = engine.lock();
        Macro endless = new_macro(
            "끝없이", {Json{{"type", "key"}, {"key", "q"}}, Json{{"type", "delay"}, {"sec", 0.05}}});
        set_macro_property(endless, "infinite", Json(true));
        e->macros.push_back(std::move(endless));
        e->selected_macro = e->macros.size() - 1;
    }
    using Time = Clock::time_point;
    // Starts the selected macro with the run key pressed in another program; empty when the
    // run came, else what went wrong.
    const auto start_run = [&] {
        activate_window_once(target.main());
        return press_chord(engine, target.title(), "ctrl+alt", "1",
                           [&] { return engine.lock()->active_run.has_value(); });
    };
    // The stop key and its times. The hook hears it wherever the focus is: it goes to the
    // window that has the X focus already, as a busy frame of the target's could keep a new
    // focus request from being answered in time.
    const auto stop_run = [&](StopTimes& times) {
        const std::shared_ptr<RunContext> context = engine.lock()->run_context;
        std::jthread watch([&](const std::stop_token& stop) {
            while (!stop.stop_requested() && !context->stop.load()) std::this_thread::sleep_for(1ms);
            if (context->stop.load()) times.taken = Clock::now();
        });
        testing::KeysSeen::forget();
        times.pressed = Clock::now();
        if (testing::run_unix_program(L"/usr/bin/xdotool key Pause") != 0) return false;
        if (testing::wait_until([&] { return !engine.lock()->active_run; }, 10s)) times.ended = Clock::now();
        times.seen = testing::KeysSeen::down(VK_PAUSE);
        return true;
    };
    StopTimes load_stop, apply_stop;
    std::atomic<Time> dialog_gone{Time::max()};
    std::atomic<bool> load_hand_done{false}, apply_hand_done{false}, run_going{false}, apply_working{false};
    Time loaded = Time::max(), applied = Time::max(), apply_clicked = Time::max();
    FrameGaps load_frames, apply_frames;
    int load_progress_frames = 0, apply_progress_frames = 0;
    std::string failure;  // written by the hand before `failed` is set
    std::atomic<bool> failed{false};
    const auto fail = [&](std::string why) {
        failure = std::move(why);
        failed = true;
    };
    int stage = 0;
    std::jthread hand;
    w.run(
        [&](WindowShell&) {
            const bool opening = open_csv_in_dialog(w, stage, hand, csv, [&](HWND dialog) {
                if (dialog == nullptr) {
                    fail("no file dialog with a focused file name field");
                    return;
                }
                // The dialog runs inside the editor's frame: a check that fails closes
                // it, or the frame (and the test) would wait on it for ever. The run is
                // going before the table starts loading, so the stop lands during the load.
                std::string why = testing::catch_up_with(dialog, keys_seen);
                if (why.empty()) why = start_run();
                if (!why.empty()) {
                    press_dialog_button(dialog, IDCANCEL);
                    fail("the run key started no run: " + why);
                    return;
                }
                press_dialog_ok(dialog);
                testing::wait_until([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
                dialog_gone = Clock::now();
                if (!stop_run(load_stop)) fail("xdotool");
                load_hand_done = true;
            });
            if (opening) return true;
            if (failed) return false;
            if (stage == 2) {
                if (dialog_gone.load() == Time::max()) return true;
                load_frames.frame();
                if (progress_shown(w, "표 파일을 읽는 중입니다") && ++load_progress_frames == 4)
                    save_shot(w.editor_hwnd(), "table-loading");
                if (w.app.step_editor && !w.app.step_editor->table_work && table_loaded(w)) {
                    loaded = Clock::now();
                    stage = 3;
                }
                return true;
            }
            if (stage == 3) {
                // The first hand ends before Apply starts its own.
                if (!load_hand_done) return true;
                hand = std::jthread([&] {
                    if (std::string why = start_run(); !why.empty()) {
                        fail("the run key started no run before Apply: " + why);
                        apply_hand_done = true;
                        return;
                    }
                    run_going = true;
                    // The stop key once the editor shows that Apply is at work.
                    testing::wait_until([&] { return apply_working.load(); }, 30s);
                    if (!stop_run(apply_stop)) fail("xdotool");
                    apply_hand_done = true;
                });
                stage = 4;
                return true;
            }
            if (stage == 4) {
                if (!run_going) return !apply_hand_done;
                if (!click_widget(w, "확인")) return true;
                apply_clicked = Clock::now();
                stage = 5;
                return true;
            }
            if (stage == 5) {
                apply_frames.frame();
                if (progress_shown(w, "표를 적용하는 중입니다")) {
                    if (++apply_progress_frames == 4) save_shot(w.editor_hwnd(), "table-applying");
                    apply_working = true;
                }
                if (!w.app.step_editor) {
                    applied = Clock::now();
                    stage = 6;
                }
                return true;
            }
            return !apply_hand_done;
        },
        120s);
    hand = {};
    ASSERT_EQ(failure, "");
    ASSERT_NE(loaded, Time::max()) << "the table never loaded";
    ASSERT_NE(load_stop.ended.load(), Time::max()) << "the run never ended";
    ASSERT_NE(load_stop.seen.load(), Time::max()) << "the hooks never saw the stop key during the load";
    ASSERT_NE(load_stop.taken.load(), Time::max()) << "the engine never took the stop during the load";
    const auto ms = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    std::printf(
        "load: table read %lld ms after the dialog closed in %d frames (longest gap %lld ms at frame "
        "%d, %d with the progress); %s\n",
        static_cast<long long>(ms(loaded - dialog_gone.load())), load_frames.frames,
        static_cast<long long>(ms(load_frames.longest)), load_frames.longest_at, load_progress_frames,
        load_stop.text().c_str());
    ASSERT_NE(applied, Time::max()) << "Apply never ended";
    ASSERT_NE(apply_stop.ended.load(), Time::max()) << "the run during Apply never ended";
    ASSERT_NE(apply_stop.seen.load(), Time::max()) << "the hooks never saw the stop key during Apply";
    ASSERT_NE(apply_stop.taken.load(), Time::max()) << "the engine never took the stop during Apply";
    std::printf(
        "apply: %lld ms from the click in %d frames (longest gap %lld ms at frame %d, %d with the "
        "progress); %s, %s the step was in\n",
        static_cast<long long>(ms(applied - apply_clicked)), apply_frames.frames,
        static_cast<long long>(ms(apply_frames.longest)), apply_frames.longest_at, apply_progress_frames,
        apply_stop.text().c_str(), apply_stop.ended.load() < applied ? "before" : "after");
    EXPECT_LT(load_stop.ended.load(), loaded) << "the stop waited for the table";
    EXPECT_LT(ms(load_stop.ended.load() - load_stop.seen.load()), 1500);
    EXPECT_GT(load_progress_frames, 0) << "no frame showed the progress while the table loaded";
    EXPECT_GT(apply_progress_frames, 0) << "no frame showed the progress while Apply prepared the table";
    EXPECT_LT(ms(apply_stop.ended.load() - apply_stop.seen.load()), 1500);
    {
        auto e = engine.lock();
        const auto& steps = e->macros[0].steps;
        const auto added = std::ranges::find_if(steps, [](const Step& st) {
            return json_get_str(st, "type") == "data_start" && json_find(st, "rows")->size() == rows;
        });
        EXPECT_NE(added, steps.end()) << "the table did not reach the engine";
    }
    EXPECT_TRUE(engine.quit(ShutdownMode::Discard));
}

}  // namespace
}  // namespace tav::ui
