// The step editor's forms of every kind side by side in the real window shell, each in
// a box standing for its editor window: opened at the window's base size, inside the
// window's panel margins, and grown to the form as the window grows. Screenshots under
// Wine show labels, fields, panels and the OK/Cancel row as a user sees them. Writes
// "frames N" to the status file.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "core/json.h"
#include "settings/settings.h"
#include "ui/editors/step_editor.h"
#include "ui/editors/step_editor_form.h"
#include "ui/main_app/main_app.h"
#include "ui/shell/window_shell_win.h"
#include "ui/theme/context.h"
#include "ui/theme/layout.h"
#include "ui/theme/widgets.h"

using namespace tav;
using namespace tav::ui;

namespace {

struct Form {
    const char* kind;
    const char* step;
    float width, height;  // the editor window's base size in design points
};

// A 1×1 PNG of half-transparent yellow, so the image panel shows a preview.
constexpr const char* kPixel =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8/5+hHgAHggJ/PchI7wAAAABJRU5ErkJggg==";

const std::array<Form, 13> kForms = {{
    {"key", R"({"key":"ctrl_r","action":"tap"})", 365, 181},
    {"text", R"({"text":"안녕하세요 $번째"})", 500, 215},
    {"delay", R"({"sec":1.5})", 227, 98},
    {"mouse", R"({"x":120,"y":340,"win":"메모장"})", 520, 267},
    {"run", R"({"cmd":"C:\\Windows\\notepad.exe"})", 500, 215},
    {"call", R"({"name":"로그인 매크로"})", 410, 163},
    {"activate", R"({"title":"제목 없음 - 메모장"})", 410, 163},
    {"wait_pixel", R"({"color":"#2dd4bf"})", 520, 238},
    {"find_image", R"({"name":"확인 버튼","region":[0,0,1280,1024]})", 600, 265},
    {"if_start", R"({"cond":"pixel"})", 501, 224},
    {"loop_start", nullptr, 410, 163},
    {"data_start", R"({"header":["이름","값"],"rows":[["홍길동","10"],["김철수","20"]]})", 542, 317},
    {"divider", R"({"text":"로그인 단계"})", 410, 163},
}};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    std::wstring status_path;
    int page = 0;
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i + 1 < argc; ++i) {
        const std::wstring a = argv[i];
        if (a == L"--status") status_path = argv[++i];
        if (a == L"--page") page = std::stoi(argv[++i]);
    }
    LocalFree(argv);

    ShellOptions options;
    options.title = "tavrune step forms";
    options.width = 1260;
    options.height = 1000;
    options.position = POINT{0, 0};
    auto shell = WindowShell::create(options);
    if (!shell) return 1;

    MainApp app;
    app.settings = default_settings();
    app.snapshot.macro_rows = {{"로그인 매크로", "1", "기본", 1, false},
                               {"이 매크로", "1", "기본", 0, false}};
    std::vector<StepEditor> editors;
    std::vector<float> heights;  // each box's inner height in points, as its window would have
    const std::size_t first = page == 0 ? 0 : 7;
    const std::size_t last = page == 0 ? 7 : kForms.size();
    for (std::size_t i = first; i < last; ++i) {
        const Form& f = kForms[i];
        Json step = f.step != nullptr ? *json_parse(f.step) : Json::object();
        if (std::string_view(f.kind) == "find_image") step["image"] = kPixel;
        StepEditor e = build_step_editor(0, std::nullopt, std::nullopt, f.kind, &step);
        e.window_titles = {"제목 없음 - 메모장", "계산기"};
        if (std::string_view(f.kind) == "call") e.error_text = "실행할 매크로를 선택하세요.";
        editors.push_back(std::move(e));
        heights.push_back(0);
    }
    const EditorDesktop desktop{
        .window_focused = [] { return false; }, .key_down = nullptr, .keyboard = nullptr};
    int frames = 0;
    (*shell)->run([&](WindowShell&) {
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(vp->Pos);
        ImGui::SetNextWindowSize(vp->Size);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::window_fill.packed());
        ImGui::Begin("forms", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        float x = 8;
        float y = 8;
        float row_height = 0;
        bool grew = false;
        for (std::size_t i = 0; i < editors.size(); ++i) {
            const Form& f = kForms[first + i];
            const float s = ui_state().style.design_unit();
            const float ppp = pixels_per_point();
            if (heights[i] == 0) heights[i] = f.height * s;
            const ImVec2 size(design(f.width), heights[i] * ppp);
            if (x + size.x > vp->Size.x - 8) {
                x = 8;
                y += row_height + 28;
                row_height = 0;
            }
            ImGui::SetCursorPos(ImVec2(x, y));
            label(styled_text_copy(f.kind, 12), palette::dim_text);
            ImGui::SetCursorPos(ImVec2(x, y + 18));
            // The editor window's panel: its fill, 8 design points each side, none above.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::PushStyleColor(ImGuiCol_ChildBg, Color::hex(0x0B0B0D).packed());
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s * ppp, 0));
            ImGui::BeginChild(f.kind, size, false,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            const FormFrame form = draw_step_editor_form_frame(editors[i], app, desktop);
            ImGui::EndChild();
            ImGui::PopStyleVar();
            ImGui::PopStyleColor();
            ImGui::GetWindowDrawList()->AddRect(at - ImVec2(1, 1), at + size + ImVec2(1, 1),
                                                palette::field_outline.packed());
            if (const auto grown = editor_grown_height(form.height, heights[i], vp->Size.y / ppp)) {
                heights[i] = *grown;
                grew = true;
            }
            x += size.x + 12;
            row_height = std::max(row_height, size.y);
        }
        ImGui::End();
        ImGui::PopStyleColor();
        ++frames;
        // Settled once no box grew in a frame: the screenshot shows the grown boxes.
        if (grew) ui_state().viewport->request_repaint();
        if (!status_path.empty() && frames >= 3 && !grew) {
            const std::string text = "frames " + std::to_string(frames) + "\n";
            HANDLE h = CreateFileW(status_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                DWORD written = 0;
                WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
                CloseHandle(h);
            }
        }
        if (frames < 4) ui_state().viewport->request_repaint();
    });
    return 0;
}
