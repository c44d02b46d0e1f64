// A gallery of the theme and the shared widgets in the real window shell: every text
// style, palette swatch, button, switch, field, list, menu and symbol, with Korean
// text, under the program's own title bar. The Wine tests drive it with xdotool and
// read back what it reports.
//
//   ui_gallery.exe [--status PATH] [--wake-on PATH] [--font-size N] [--focus-demo]
//                  [--pos X Y] [--size W H]
//
// --status PATH: after every frame, rewrite PATH with "key value..." lines: wakeups
//   (of the shell's loop, and the last message it took), frames,
//   window (x y w h of the window rectangle), client (screen x y of the client origin),
//   maximized, ppp, wake_seen (the background count the last frame showed),
//   focus_button (x y w h of the "확인" button, client coordinates) and one
//   "swatch NAME X Y" line per palette swatch (client coordinates of its centre).
// --wake-on PATH: a background thread bumps a counter once the file PATH exists (the test
//   makes it when it has seen the window idle) and asks the window for a repaint; nothing
//   else wakes the idle window.
// --focus-demo: gives the "확인" button keyboard focus, so its focus ring shows.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "core/win_util_win.h"
#include "ui/mod/title_bar.h"
#include "ui/shell/window_shell_win.h"
#include "ui/theme/fields.h"
#include "ui/theme/layout.h"
#include "ui/theme/scroll_area.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"
#include "ui/theme/window_icon.h"

namespace {

using namespace tav;
using namespace tav::ui;

// A stand-in for the application icon: a teal tile with a dark bar.
IconImage gallery_icon(int size, std::uint32_t) {
    IconImage img;
    img.width = img.height = size;
    // Starts fully transparent, so the pixels skipped below leave a clear margin of two around the
    // tile.
    img.rgba.assign(static_cast<std::size_t>(size * size * 4), 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const bool inside = x >= 2 && y >= 2 && x < size - 2 && y < size - 2;
            // At size 32 the bar covers rows 14 to 18 and columns 9 to 23.
            const bool bar =
                inside && y > size / 2 - 3 && y < size / 2 + 3 && x > size / 4 && x < size * 3 / 4;
            // Pixels lie row by row, four bytes each in the order red, green, blue, alpha.
            std::uint8_t* p = &img.rgba[static_cast<std::size_t>((y * size + x) * 4)];
            if (!inside) continue;
            p[0] = bar ? 0x06 : 0x2D;
            p[1] = bar ? 0x20 : 0xD4;
            p[2] = bar ? 0x1D : 0xBF;
            p[3] = 255;
        }
    }
    return img;
}

// One palette colour with the place it was last drawn. draw() fills in centre on every frame and
// write_status() reports it, so a test can compare the screen's pixel with the colour.
struct Swatch {
    const char* name;
    Color color;
    ImVec2 centre;
};

// Everything the gallery keeps between frames. Only wake_count is touched by a second thread,
// which is why it alone is atomic; the rest belongs to start-up and the frame callback.
struct Gallery {
    // Empty means that no status file is written.
    std::wstring status_path;
    bool focus_demo = false;
    std::atomic<int> wake_count{0};
    // The count as the current frame read it, so the label and the status file show the same
    // number.
    int wake_seen = 0;

    // The names go into space-separated status lines, so they must not contain spaces.
    std::vector<Swatch> swatches = {
        {"deep_background", palette::deep_background, {}},
        {"window_fill", palette::window_fill, {}},
        {"widget_fill", palette::widget_fill, {}},
        {"hovered_fill", palette::hovered_fill, {}},
        {"border", palette::border, {}},
        {"hover_border", palette::hover_border, {}},
        {"field_outline", palette::field_outline, {}},
        {"selection", palette::selection, {}},
        {"accent", palette::accent, {}},
        {"selected_outline", palette::selected_outline, {}},
        {"on_accent", palette::on_accent, {}},
        {"text", palette::text, {}},
        {"weak_text", palette::weak_text, {}},
        {"dim_text", palette::dim_text, {}},
        {"danger", palette::danger, {}},
        {"warning", palette::warning, {}},
        {"running_row", palette::running_row, {}},
        {"failed_row", palette::failed_row, {}},
    };

    bool switch_a = true;
    bool switch_b = false;
    bool switch_c = true;
    std::string name = "내 매크로 (웹에서 가져옴)";
    std::string search;
    int repeat = 3;
    std::string code = "이름,나이\n김철수,30\n이영희,28";
    std::size_t selected_row = 1;
    bool chip_all = true;
    int frame_no = 0;
    // Where the "확인" button was laid out in the latest frame, kept for the status file.
    ImRect focus_button;

    void draw(WindowShell& shell);
    void write_status(WindowShell& shell) const;
};

// Builds the whole window again on each frame: title bar, then the scrolling body, then the resize
// edges. Along the way it stores the positions that write_status() reports, and clicks change the
// fields that the next frame draws from.
void Gallery::draw(WindowShell& shell) {
    // Counted first, so the first frame is number 1, which the focus demo below relies on.
    ++frame_no;
    // Read once for each frame: the background thread may raise the count while this frame is
    // being built.
    wake_seen = wake_count.load();
    const Style& st = ui_state().style;
    PanelLayout panels;
    panels.begin_top("title", design(38), theme_frame(st, palette::window_fill, 0, 0));
    TitleBarHost host;
    host.engine_attached = false;
    host.version = TAV_VERSION;
    host.close_request = [&shell] { shell.send(viewport_command::Close{}); };
    host.account_area = [](const ImRect& area) {
        RightToLeft row(area, design(8));
        // The row runs from right to left and needs each item's size before the item is drawn, so
        // the width is worked out ahead. The button comes first and so ends up rightmost, with the
        // label to its left.
        row.next(ImVec2(fitted_button_width("로그인"), design(32)));
        theme_button("로그인", 32, false);
        const StyledText who = styled_text_copy("로그인하지 않음", 13);
        row.next(measure_text(who.font, who.text));
        label(who, palette::dim_text);
    };
    title_bar(host);
    PanelLayout::end_panel();

    panels.begin_central("body", theme_frame(st, palette::deep_background, 16, 12));
    ScrollArea area{"gallery"};
    // Without shrinking, the area keeps the panel's full size even where its contents are smaller.
    area.auto_shrink_width = false;
    area.auto_shrink_height = false;
    show_themed_scroll_area(area, [&] {
        label(styled_text_copy("글꼴과 글자 모양", 16), palette::text);
        label(styled_text_copy("본문 14 — 매크로를 만들고 실행합니다.", 14));
        label(styled_text_copy("작은 글씨 13 — 설명과 도움말", 13), palette::dim_text);
        label(styled_text_copy("고정폭 12.5 — 12:00:01  완료: 내 매크로", 12.5f), palette::weak_text);
        wrapped_text(
            "줄바꿈 글: 이 글은 창의 폭에 맞춰 여러 줄로 나뉩니다. 줄 높이는 글자 크기의 1.45배이며, "
            "긴 문장도 읽기 쉽게 보입니다. 선택해서 Ctrl+C 로 복사할 수 있습니다.",
            13, palette::weak_text, true);
        body_label("자동 저장", "변경한 뒤 2초 동안 입력이 없으면 매크로 파일을 저장합니다.");
        label(styled_text_copy("기호: − □ ❐ × … ‘작은따옴표’ “큰따옴표” → ↑ ↓ ≤ ≥ ▶ ■ ● ⚠ ✔ ✗ ＋ ·", 14));

        ImGui::Spacing();
        label(styled_text_copy("색", 16), palette::text);
        {
            WrapRow row;
            // By reference, because centre is written back into the stored swatch.
            for (Swatch& s : swatches) {
                const float size = design(28);
                // Has to come before the cursor is read, since it may move on to a new line.
                row.next(size);
                const ImVec2 p = ImGui::GetCursorScreenPos();
                // Drawing into the draw list takes up no layout space; the dummy item reserves it.
                ImGui::Dummy(ImVec2(size, size));
                ImGui::GetWindowDrawList()->AddRectFilled(p, p + ImVec2(size, size), s.color.packed());
                // Rounded down to a whole pixel, so the status file names one that can be read
                // back: a left edge of 10.5 and a size of 28 give 24.
                s.centre = ImVec2(std::floor(p.x + size / 2), std::floor(p.y + size / 2));
            }
        }

        ImGui::Spacing();
        label(styled_text_copy("버튼", 16), palette::text);
        const Response ok = theme_button("확인", 32, false);
        focus_button = ok.rect;
        // Only on the first frame, so focus can move elsewhere afterwards. The highlight flag must
        // be cleared for the ring to show, and the button is already drawn by now, so another
        // frame is requested; an idle window would not draw one by itself.
        if (focus_demo && frame_no == 1) {
            ImGui::SetFocusID(ok.id, ImGui::GetCurrentWindow());
            GImGui->NavDisableHighlight = false;
            shell.request_repaint();
        }
        ImGui::SameLine();
        theme_button("강조 버튼", 32, true);
        ImGui::SameLine();
        primary_button("실행", 96, 32, palette::accent);
        ImGui::SameLine();
        primary_button("정지", 96, 32, palette::danger);
        ImGui::SameLine();
        draw_separator();
        ImGui::SameLine();
        feature_action_button(false, "설치 안 됨");
        // The chip was drawn with the old value; the new one shows from the next frame.
        if (chip_button("전체", chip_all).clicked) chip_all = !chip_all;
        ImGui::SameLine();
        chip_button("키 입력", false);
        ImGui::SameLine();
        chip_button("마우스", false);
        command_button_with_hint("실행", "Ctrl+Alt+1", false, true, true);
        ImGui::SameLine();
        command_button_with_hint("녹화", "Ctrl+Alt+R", false, false, true);
        ImGui::SameLine();
        command_button_with_hint("연타", "F8", true, false, false);

        ImGui::Spacing();
        label(styled_text_copy("스위치", 16), palette::text);
        toggle_switch(switch_a, "켜짐", false);
        ImGui::SameLine();
        toggle_switch(switch_b, "꺼짐", false);
        ImGui::SameLine();
        toggle_switch(switch_c, "작은 스위치", true);
        ImGui::SameLine();
        label(styled_text_copy(fmt("배경 알림: {}", wake_seen), 14), palette::warning);

        ImGui::Spacing();
        label(styled_text_copy("입력 칸", 16), palette::text);
        themed_text_field(TextEdit{"name", &name, "매크로 이름", 0}, design(260));
        ImGui::SameLine();
        themed_text_field(TextEdit{"search", &search, "매크로 검색", 0}, design(180));
        ImGui::SameLine();
        themed_number_field(NumberField{"repeat", &repeat, 1, 9999, 1, nullptr}, design(90));
        themed_code_area(code);

        ImGui::Spacing();
        label(styled_text_copy("목록", 16), palette::text);
        // The middle name is longer than the row on purpose, to show the shortened text with its
        // ellipsis.
        const char* rows[] = {"로그인 후 출석 체크",
                              "아주 긴 매크로 이름이 목록의 폭보다 길어서 잘리고 끝에 말줄임표가 붙는 모습",
                              "엑셀 표 반복 입력"};
        // 98 design units high: three rows of 28 make 84, which leaves 14 for the gaps.
        ImGui::BeginChild("list", ImVec2(design(320), design(3 * 30 + 8)), false);
        for (std::size_t i = 0; i < 3; ++i) {
            // All rows use the label "##row", so the index is what keeps their ids apart.
            ImGui::PushID(static_cast<int>(i));
            // Taken before the selectable moves the cursor on; the row's text is painted over it
            // from this point.
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const bool clicked = ImGui::Selectable("##row", selected_row == i, 0, ImVec2(0, design(28)));
            // Describes the item submitted last, so nothing may come between the selectable and
            // this call.
            Response row = last_item_response(clicked);
            // Focus goes to the clicked row as well, so that the keyboard can carry on from there.
            if (row.clicked) {
                selected_row = i;
                focus_list_row(row.id);
            }
            // A key press may choose another row. This row's background is already drawn with the
            // old selection, so the highlight follows on the next frame.
            if (auto next = list_keyboard_navigation(row, i, 3)) selected_row = next->first;
            // The text gets the span from 8 to 300 units, which is 292 wide inside the 320 of the
            // list.
            elide_text_to_width(ImRect(p + ImVec2(design(8), 0), p + ImVec2(design(300), design(28))),
                                rows[i], st.text_style(TextStyle::Body),
                                selected_row == i ? palette::text : palette::weak_text);
            ImGui::PopID();
        }
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("empty", ImVec2(design(320), design(3 * 30 + 8)), false);
        empty_state_message("이 매크로에는 아직 동작이 없습니다.", 24);
        ImGui::EndChild();

        ImGui::Spacing();
        // The name must be the same in both calls and at the same id level, or the menu would not
        // open.
        if (theme_button("메뉴 열기", 32, false).clicked) ImGui::OpenPopup("gallery-menu");
        // EndPopup belongs inside this branch: it may be called only when the popup was really
        // begun.
        if (begin_menu_popup("gallery-menu")) {
            menu_item("복사", true);
            menu_item("붙여넣기", false);
            menu_item("삭제", true);
            ImGui::EndPopup();
        }
    });
    PanelLayout::end_panel();
    window_resize_edges();
}

// Reports the frame that draw() has just built. The positions of the button and swatches are
// client coordinates; a test adds the client origin to get a screen point, so an origin of 100 130
// and a swatch at 24 50 give 124 180.
void Gallery::write_status(WindowShell& shell) const {
    if (status_path.empty()) return;
    RECT wr;
    GetWindowRect(shell.hwnd(), &wr);
    POINT origin{0, 0};
    ClientToScreen(shell.hwnd(), &origin);
    std::string out = fmt("wakeups {} {}\n", shell.wakeups(), shell.last_message());
    out +=
        fmt("frames {}\nwindow {} {} {} {}\nclient {} {}\nmaximized {}\nppp {}\nwake_seen {}\n",
            shell.frames_drawn(), wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top, origin.x, origin.y,
            IsZoomed(shell.hwnd()) ? 1 : 0, static_cast<double>(shell.pixels_per_point()), wake_seen);
    // The casts drop fractions, so an edge at 16.6 is reported as 16.
    out += fmt("focus_button {} {} {} {}\n", static_cast<int>(focus_button.Min.x),
               static_cast<int>(focus_button.Min.y), static_cast<int>(focus_button.GetWidth()),
               static_cast<int>(focus_button.GetHeight()));
    for (const Swatch& s : swatches) {
        out += fmt("swatch {} {} {}\n", s.name, static_cast<int>(s.centre.x), static_cast<int>(s.centre.y));
    }
    // Written beside and moved into place, so a reader never sees half a file.
    const std::wstring tmp = status_path + L".tmp";
    HANDLE f =
        CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed write is passed over; the old status file stays until a later frame succeeds.
    if (f == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(f, out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
    // Must happen before the move: the file was opened without sharing, and Windows would refuse
    // to rename it while the handle is open.
    CloseHandle(f);
    MoveFileExW(tmp.c_str(), status_path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Has to run before the first window exists. The process then works in real pixels, so the
    // reported positions match the screen on a scaled display.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    Gallery gallery;
    ShellOptions options;
    options.title = "tavrune UI gallery";
    options.width = 1100;
    options.height = 760;
    std::wstring wake_on;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i) {
        const std::wstring a = argv[i];
        // Takes the following argument and moves i past it, so a value is not read as an option.
        // At the end of the line it gives an empty string, which leaves the status file or the
        // wake-up turned off.
        auto next = [&] { return i + 1 < argc ? std::wstring(argv[++i]) : std::wstring(); };
        if (a == L"--status")
            gallery.status_path = next();
        else if (a == L"--wake-on")
            wake_on = next();
        else if (a == L"--font-size")
            options.font_size = std::stoi(next());
        else if (a == L"--focus-demo")
            gallery.focus_demo = true;
        else if (a == L"--pos") {
            // X is taken in a statement of its own, before Y, because each call to next() moves on
            // by one argument.
            const int x = std::stoi(next());
            options.position = POINT{x, std::stoi(next())};
        } else if (a == L"--size") {
            options.width = std::stoi(next());
            options.height = std::stoi(next());
        }
    }
    // The arguments were copied into strings or converted to numbers, so the block can go now.
    LocalFree(argv);

    // Set before window_icon() is called, so the painter is in place when the first icon is
    // wanted.
    set_app_icon_painter(&gallery_icon);
    options.icon = window_icon();
    auto shell = WindowShell::create(options);
    // Without a window there is nothing to test: the reason goes to stderr and the exit code is 1.
    if (!shell) {
        std::fprintf(stderr, "%s\n", shell.error().full_text().c_str());
        return 1;
    }
    const AtlasStats& atlas = (*shell)->ui().state().fonts->stats();
    std::fprintf(stderr, "atlas %d x %d, %d glyphs, %.1f MB, %.0f ms\n", atlas.width, atlas.height,
                 atlas.glyphs, static_cast<double>(atlas.texture_bytes) / 1e6, atlas.build_ms);
    // The extended structure is needed for PrivateUsage. It is passed as the base type, and its
    // size tells the call that the extra field is there. The figures printed are millions of
    // bytes.
    PROCESS_MEMORY_COUNTERS_EX mem{};
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mem),
                                sizeof(mem))) {
        std::fprintf(stderr, "memory after start: working set %.1f MB, private %.1f MB\n",
                     static_cast<double>(mem.WorkingSetSize) / 1e6,
                     static_cast<double>(mem.PrivateUsage) / 1e6);
    }

    // Declared after gallery and shell, so it is destroyed before them: its destructor requests a
    // stop and joins, and the thread cannot outlive the counter it refers to.
    std::jthread waker;
    if (!wake_on.empty()) {
        // The gallery is captured by reference for its counter; the repaint handle and the path
        // are the thread's own copies.
        waker = std::jthread([&gallery, handle = (*shell)->repaint_handle(), wake_on](std::stop_token stop) {
            // The mutex protects no data. It and the condition variable serve only as a pause that
            // a stop request can cut short.
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            while (GetFileAttributesW(wake_on.c_str()) == INVALID_FILE_ATTRIBUTES) {
                // Nothing ever notifies the variable and the predicate stays false, so the wait
                // ends after 50 ms or on a stop request. The check below then tells the two apart.
                if (cv.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; })) return;
                if (stop.stop_requested()) return;
            }
            // Raised before the repaint is requested, so the frame it causes reads the new count.
            // The other way round, that frame could show the old number and the window would go
            // idle again.
            gallery.wake_count.fetch_add(1);
            handle.request();
        });
    }
    (*shell)->run([&gallery](WindowShell& s) {
        // Drawing comes first, because the status is made from the positions and the wake count
        // that this frame stored.
        gallery.draw(s);
        gallery.write_status(s);
    });
    return 0;
}
