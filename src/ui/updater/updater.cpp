/*
 * Draws the updater window from a copy of the shared progress taken each frame, while a detached
 * worker does the download. start_update_worker resets the state and starts updater_worker, which
 * writes the byte counts and, unless simulating, a final outcome under the state's lock.
 * updater_ui reads them, relaunches on Staged and otherwise draws what updater_page derives. A
 * failed thread start, download or relaunch is stored as Failed, so all three lead to the same
 * page with its two buttons.
 */
#include "ui/updater/updater.h"

#include <algorithm>
#include <cmath>

#include "core/path.h"
#include "core/text.h"
#include "core/thread.h"
#include "ui/main_app/app_ui.h"
#include "ui/theme/context.h"
#include "ui/theme/layout.h"
#include "ui/theme/palette.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/widgets.h"

namespace tav::ui {

namespace {

// Hashed into the storage key under which drag_anywhere remembers that the current press has
// already started a window move.
constexpr const char* drag_key = "tavrune.updater.dragging";

void request_repaint(const UpdaterServices& services) {
    if (services.repaint) services.repaint();
}

// Changes the outcome alone; done and total keep their last values. The lock lasts for this one
// statement, so callers can ask for a repaint afterwards without holding it.
void store_outcome(UpdaterState& state, UpdaterOutcome outcome) {
    state.lock()->outcome = std::move(outcome);
}

void draw_progress_bar(float fraction, bool animate) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float height = design_pixels(8);
    const ImVec2 size(ImGui::GetContentRegionAvail().x, height);
    const ImRect bar(window->DC.CursorPos, window->DC.CursorPos + size);
    ImGui::ItemSize(size);
    // ItemSize has already moved the cursor on, so a clipped bar still takes its room in the
    // layout; only the painting and the animation's repaint request are skipped.
    if (!ImGui::ItemAdd(bar, 0)) return;
    ImDrawList* dl = window->DrawList;
    const float radius = height / 2;
    dl->AddRectFilled(bar.Min, bar.Max, paint(palette::widget_fill), radius);
    if (animate) {
        // A quarter-wide piece sweeps across while nothing is known of the size.
        const float t = static_cast<float>(std::fmod(ImGui::GetTime(), 1.6) / 1.6);
        const float piece = bar.GetWidth() / 4;
        // For a bar 400 wide the piece is 100: x0 runs from 100 left of the bar at t = 0 to its
        // right edge at t = 1, so the piece slides fully in and fully out. The clamps below cut
        // off what lies outside.
        const float x0 = bar.Min.x - piece + t * (bar.GetWidth() + piece);
        const ImVec2 a(std::max(x0, bar.Min.x), bar.Min.y);
        const ImVec2 b(std::min(x0 + piece, bar.Max.x), bar.Max.y);
        if (b.x > a.x) dl->AddRectFilled(a, b, paint(palette::accent), radius);
        // The sweep asks for its own next frame, because the worker requests one only when it has
        // something to report.
        if (ViewportHost* vp = ui_state().viewport) vp->request_repaint_after(std::chrono::milliseconds(16));
    } else if (fraction > 0) {
        const ImVec2 b(bar.Min.x + bar.GetWidth() * std::clamp(fraction, 0.0f, 1.0f), bar.Max.y);
        dl->AddRectFilled(bar.Min, b, paint(palette::accent), radius);
    }
}

void updater_buttons(UpdaterApp& app) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float height = design_pixels(32);
    const ImRect row(window->DC.CursorPos, ImVec2(window->WorkRect.Max.x, window->DC.CursorPos.y + height));
    const ImVec2 after(row.Min.x, row.Max.y);
    {
        ChildArea area(row);
        RightToLeft buttons(row, ImGui::GetStyle().ItemSpacing.x);
        constexpr std::string_view current = "지금 버전으로 열기";
        constexpr std::string_view retry = "다시 시도";
        buttons.next(ImVec2(fitted_button_width(current), height));
        const bool open_current = theme_button(current, 32, false).clicked;
        buttons.next(ImVec2(std::max(fitted_button_width(retry), design_pixels(96)), height));
        const bool try_again = primary_button(retry, 96, 32, palette::accent).clicked;
        // Clicks are acted on after both buttons are drawn, so the row is complete in the frame of
        // the press too.
        if (open_current) {
            open_current_version(app);
        } else if (try_again) {
            // The buttons show only for a Failed outcome, which comes after the earlier worker's
            // last write to the state, so a retry's reports do not mix with the old ones.
            start_update_worker(app.state, app.manifest, app.services);
        }
    }
    // The cursor is put below the row by hand, and the empty item after it makes ImGui count the
    // new position as part of the window's content.
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0, 0));
}

// The borderless window moves by a drag anywhere on it. Added after the content, so the
// buttons keep their presses.
void drag_anywhere(const ImRect& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID id = window->GetID("##updater-drag");
    if (!ImGui::ItemAdd(content, id)) return;
    const Response r = interact(content, id);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID dragging = ImHashStr(drag_key);
    // held stays true over many frames of one drag; the stored flag limits StartDrag to one per
    // press. IsMouseDragging waits for ImGui's drag threshold, so a plain click moves nothing.
    if (r.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && !storage->GetBool(dragging)) {
        storage->SetBool(dragging, true);
        send_viewport_command(viewport_command::StartDrag{});
    }
    // Letting go arms the flag again for the next press.
    if (!r.held) storage->SetBool(dragging, false);
}

// The failure text in the lines there are above the buttons: the window has a fixed
// size and no frame to grow, and a system's error text can be long. A cut text ends
// with "…".
void failure_text(std::string_view text, float max_height) {
    const FontId font = theme_font(ui_state().style, 13);
    const float line_height = 1.45f * font_pixels(font);
    const float width = ImGui::GetContentRegionAvail().x;
    const std::vector<TextLine> lines = wrap_text_lines(font, text, width);
    const auto fit = static_cast<std::size_t>(std::max(1.0f, std::floor(max_height / line_height)));
    if (lines.size() <= fit) {
        wrapped_text(text, 13, palette::weak_text, false);
        return;
    }
    std::string shown;
    for (std::size_t i = 0; i + 1 < fit; ++i) {
        shown.append(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
        shown.push_back('\n');
    }
    // More text follows this line, so it gets the ellipsis even when it fits. Trailing blanks go
    // first to set the mark against the last word, and the mark is added before measuring so that
    // its own width counts.
    std::string last(text.substr(lines[fit - 1].begin, lines[fit - 1].end - lines[fit - 1].begin));
    while (!last.empty() && (last.back() == ' ' || last.back() == '\n')) last.pop_back();
    shown += elide_to_width(last + std::string(ellipsis), width,
                            [&](std::string_view t) { return measure_text(font, t).x; });
    wrapped_text(shown, 13, palette::weak_text, false);
}

void updater_body(UpdaterApp& app, const UpdaterProgress& progress) {
    const ImRect content = ImGui::GetCurrentWindow()->WorkRect;
    label(styled_text(std::string(kUpdaterTitle), 16), palette::text);
    add_space(round_to_32th(design_points(4)) * pixels_per_point());

    const UpdaterPage page = updater_page(app.version, progress);
    if (page.failed) {
        const float gap = round_to_32th(design_points(8)) * pixels_per_point();
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        // The room runs from the cursor to the bottom of the work area, less the gap and the
        // 32-high button row, so a long error cannot push the buttons out of the window.
        failure_text(page.text, window->WorkRect.Max.y - window->DC.CursorPos.y - gap - design_pixels(32));
        add_space(gap);
        updater_buttons(app);
    } else {
        label(styled_text(page.text, 13), palette::weak_text);
        add_space(round_to_32th(design_points(12)) * pixels_per_point());
        draw_progress_bar(page.bar, page.bar_animated);
        add_space(round_to_32th(design_points(4)) * pixels_per_point());
        label(styled_text(page.progress, 12), palette::dim_text);
    }
    drag_anywhere(content);
}

}  // namespace

std::string progress_text(std::uint64_t done, std::uint64_t total) {
    // The same line as the main window's update dialog once a size is known.
    return total == 0 ? std::string("연결하는 중…") : update_progress_text(done, total);
}

// Works on a plain snapshot, without locking or drawing. Staged gets the same page as Pending, but
// updater_ui relaunches before it would show one.
UpdaterPage updater_page(std::string_view version, const UpdaterProgress& progress) {
    UpdaterPage page;
    if (const auto* failed = std::get_if<updater_outcome::Failed>(&progress.outcome)) {
        page.failed = true;
        page.text = fmt("새 버전을 받지 못했습니다. 인터넷 연결을 확인하세요.\n{}", failed->message);
        return page;
    }
    page.text = fmt("v{} 로 바꾸는 중입니다. 잠시 뒤 바로 열립니다.", version);
    page.progress = progress_text(progress.done, progress.total);
    // A zero total is sorted out first, which also keeps the division below from dividing by zero.
    if (progress.total == 0) {
        page.bar_animated = true;
    } else {
        // 6000000 of 12000000 gives 0.5. The cap holds the bar at full when more bytes arrive than
        // were announced.
        page.bar = std::min(static_cast<float>(progress.done) / static_cast<float>(progress.total), 1.0f);
    }
    return page;
}

UpdaterApp create_updater_app(const UpdateInfo& info, std::vector<std::string> arguments,
                              std::shared_ptr<const UpdaterServices> services) {
    UpdaterApp app;
    app.version = info.version;
    app.arguments = std::move(arguments);
    app.state = std::make_shared<UpdaterState>(UpdaterProgress{});
    app.manifest = std::make_shared<const UpdateInfo>(info);
    app.services = std::move(services);
    // The worker is handed the shared pointers and not the UpdaterApp, so the app object can be
    // returned and moved while the download runs.
    start_update_worker(app.state, app.manifest, app.services);
    return app;
}

void start_update_worker(const std::shared_ptr<UpdaterState>& state,
                         const std::shared_ptr<const UpdateInfo>& manifest,
                         const std::shared_ptr<const UpdaterServices>& services) {
    {
        // The reset comes before the thread starts; the other way round it could wipe the new
        // worker's first report. The scope lets the lock go before store_outcome below may take
        // it.
        auto s = state->lock();
        s->outcome = updater_outcome::Pending{};
        s->done = 0;
        s->total = 0;
    }
    // The captures are copies of the shared pointers, so the three objects outlive the window if
    // the worker is still busy when it goes.
    const auto started = system_thread_starter().start(
        "", [state, manifest, services] { updater_worker(state, manifest, services); });
    if (!started) {
        // No thread, no download: the failure page offers the retry and the current version.
        store_outcome(*state, updater_outcome::Failed{started.error().message});
        request_repaint(*services);
    }
}

void updater_worker(const std::shared_ptr<UpdaterState>& state,
                    const std::shared_ptr<const UpdateInfo>& manifest,
                    const std::shared_ptr<const UpdaterServices>& services) {
    if (services->simulate) {
        for (int i = 0; i < kSimulatedSteps; ++i) {
            // The first report is 0 bytes and the last, at i = 400, is 400 × 30000 = 12000000,
            // exactly the total. Without a sleep function the reports follow each other at once.
            store_update_progress(*state, services->repaint,
                                  static_cast<std::uint64_t>(i) * kSimulatedStepBytes, kSimulatedTotal);
            if (services->sleep) services->sleep(kSimulatedPause);
        }
        return;  // left Pending: the preview ends on a full bar
    }
    // Stays empty on success, and also when no stage_update is installed; both end as Staged.
    std::optional<std::string> error;
    if (services->stage_update) {
        // The callback holds state and services by reference, so it is good only until this worker
        // returns.
        error =
            services->stage_update(*manifest, [&state, &services](std::uint64_t done, std::uint64_t total) {
                store_update_progress(*state, services->repaint, done, total);
            });
    }
    if (error) {
        store_outcome(*state, updater_outcome::Failed{std::move(*error)});
    } else {
        store_outcome(*state, updater_outcome::Staged{});
    }
    // Asked for after the outcome is stored and the lock released, so the frame it brings finds
    // the result.
    request_repaint(*services);
}

void store_update_progress(UpdaterState& state, const std::function<void()>& repaint, std::uint64_t done,
                           std::uint64_t total) {
    // Both counts change under one lock, so a frame never pairs a new done with an old total.
    // repaint is called with the lock still held, so it may only post a request: a frame drawn
    // inside it would need the same lock.
    auto s = state.lock();
    s->done = done;
    s->total = total;
    if (repaint) repaint();
}

void relaunch_and_close(UpdaterApp& app, const std::vector<std::string>& arguments) {
    std::optional<std::string> error;
    if (app.services->relaunch_new_version) error = app.services->relaunch_new_version(arguments);
    if (error) {
        // Failed replaces Staged here, which keeps updater_ui from trying the relaunch again on
        // each frame and brings up the buttons instead.
        store_outcome(*app.state, updater_outcome::Failed{std::move(*error)});
        return;
    }
    // The outcome is still Staged and more frames may come before the window is gone; this flag
    // stops them from starting the program a second time.
    app.closing = true;
    send_viewport_command(viewport_command::Close{});
}

void open_current_version(UpdaterApp& app) {
    // The flag goes on a copy, so app.arguments stay as given and a later successful retry
    // relaunches without it.
    std::vector<std::string> arguments = app.arguments;
    arguments.emplace_back("--skip-update");
    std::error_code ignored;
    // The marker goes before the relaunch, so the new process does not find it. The error_code
    // overload does not throw on a filesystem error, and a missing file is no error at all.
    std::filesystem::remove(app.services->data_dir / path_from_utf8("update.pending"), ignored);
    relaunch_and_close(app, arguments);
}

void updater_ui(UpdaterApp& app) {
    UpdaterProgress progress;
    {
        // Copied under a short lock: drawing would otherwise hold up the worker, and the relaunch
        // and retry paths below take the lock themselves.
        auto s = app.state->lock();
        progress = *s;
    }
    if (app.closing) return;
    if (std::holds_alternative<updater_outcome::Staged>(progress.outcome)) {
        relaunch_and_close(app, app.arguments);
        return;
    }
    PanelLayout panels;
    panels.begin_central("##updater", theme_frame(ui_state().style, palette::window_fill, 24, 16));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float line = pixels_per_point();
    // The stroke is centred on its path, so the rectangle is inset by half the line width. At 1.5
    // pixels per point the line is 1.5 wide and its path lies 0.75 inside the edge, leaving the
    // whole stroke in the window.
    window->DrawList->AddRect(window->Pos + ImVec2(line / 2, line / 2),
                              window->Pos + window->Size - ImVec2(line / 2, line / 2), paint(palette::border),
                              0.0f, 0, line);
    updater_body(app, progress);
    PanelLayout::end_panel();
}

}  // namespace tav::ui
