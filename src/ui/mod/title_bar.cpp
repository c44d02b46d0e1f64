/*
 * Draws the strip at the top of the main window and turns presses on it into viewport commands or
 * host callbacks. The layout works inwards from both ends: icon, word mark and version from the
 * left, four button cells from the right, and the account area gets what remains between them. The
 * drag region is submitted before the account content and the buttons. Two things outlive a frame,
 * the icon's texture and the dragging flag, and both sit in ImGui's state storage of the current
 * window. The resize edges are a separate pass that works on the whole viewport and shares only
 * the viewport pointer with the bar.
 */
#include "ui/mod/title_bar.h"

#include <cmath>
#include <string>

#include "core/text.h"
#include "ui/shell/hit_test.h"
#include "ui/theme/context.h"
#include "ui/theme/layout.h"
#include "ui/theme/response.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"
#include "ui/theme/window_icon.h"

namespace tav::ui {

namespace {

constexpr float button_cell = 44;  // design points
constexpr const char* icon_key = "tavrune.title_bar.icon";
constexpr const char* drag_key = "tavrune.title_bar.dragging";

ViewportHost* viewport() {
    return ui_state().viewport;
}

// A missing viewport counts as not maximised.
bool is_maximized() {
    const ViewportHost* vp = viewport();
    return vp != nullptr && vp->maximized();
}

// Uploads the icon on first use and afterwards returns the pointer kept in the current window's
// storage. A null texture reads back as a miss, so a failed upload is tried again on the next
// call.
ImTextureID icon_texture() {
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImHashStr(icon_key);
    if (void* cached = storage->GetVoidPtr(key)) return cached;
    ViewportHost* vp = viewport();
    if (vp == nullptr) return nullptr;
    ImTextureID tex = vp->upload_texture(*window_icon());
    storage->SetVoidPtr(key, tex);
    return tex;
}

// A downward arrow above a base line, 12 units wide and centred on `c`. The stem ends 2.5 units
// below the centre, where both arrow strokes meet it.
void draw_tray_glyph(ImVec2 c, bool hovered) {
    const float u = design(1);
    const ImU32 col = paint(hovered ? palette::text : palette::weak_text);
    const float w = 1.3f * u;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(ImVec2(c.x - 6 * u, c.y + 6 * u), ImVec2(c.x + 6 * u, c.y + 6 * u), col, w);
    dl->AddLine(ImVec2(c.x, c.y - 6 * u), ImVec2(c.x, c.y + 2.5f * u), col, w);
    dl->AddLine(ImVec2(c.x - 3.5f * u, c.y - u), ImVec2(c.x, c.y + 2.5f * u), col, w);
    dl->AddLine(ImVec2(c.x + 3.5f * u, c.y - u), ImVec2(c.x, c.y + 2.5f * u), col, w);
}

// One cell of the window buttons: a frameless button filling it.
Response window_button(const ImRect& cell, std::string_view glyph, std::string_view label) {
    ChildArea area(cell);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The id is hashed from the label, so buttons drawn under the same ID stack need different
    // labels.
    const ImGuiID id = window->GetID(label.data(), label.data() + label.size());
    ImGui::ItemSize(cell.GetSize());
    // A clipped cell yields an empty response and skips the drawing, the tooltip and the probe.
    if (!ImGui::ItemAdd(cell, id)) return Response{};
    Response r = interact(cell, id);
    if (!glyph.empty()) {
        const FontId font = theme_font(ui_state().style, 14);
        const ImVec2 ts = measure_text(font, glyph);
        // Flooring puts the glyph on whole pixels: a centre at 622 and a glyph 9 wide give 617.5,
        // drawn at 617.
        const ImVec2 pos(std::floor(cell.GetCenter().x - ts.x / 2),
                         std::floor(cell.GetCenter().y - ts.y / 2));
        draw_text(window->DrawList, font, pos, paint(visuals_for(r).text), glyph);
    }
    if (r.focus_visible) draw_focus_ring(cell);
    hover_text(r, label);
    probe_widget("window_button", label, r);
    return r;
}

}  // namespace

void title_bar(const TitleBarHost& host) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect R = window->Rect();
    const float cy = (R.Min.y + R.Max.y) / 2;
    const float u = design(1);
    // Read once, so the double click and the maximise button toggle from the same state within a
    // frame.
    const bool maximized = is_maximized();
    ImDrawList* dl = window->DrawList;

    // 1. Bottom line, through the centres of the last pixel row (the toolkit's lines
    // already add half a pixel).
    const float line_y = R.Max.y - raw(0.5f) - 0.5f;
    // With the bottom edge at 40 and raw(0.5) equal to 0.5, line_y is 39; the added half pixel
    // makes 39.5, the middle of the last row.
    dl->AddLine(ImVec2(R.Min.x, line_y), ImVec2(R.Max.x, line_y), paint(palette::border), raw(1));

    // 2. Icon.
    const ImRect icon(ImVec2(R.Min.x + 12 * u, cy - 8 * u), ImVec2(R.Min.x + 28 * u, cy + 8 * u));
    // Without a texture only the image is missing: the word mark is placed from the icon's
    // rectangle either way.
    if (ImTextureID tex = icon_texture()) dl->AddImage(tex, icon.Min, icon.Max);

    // 3. Word mark, 4. version (painted only).
    const FontId mono = theme_font(ui_state().style, 12.5f);
    const float text_h = font_pixels(mono);
    const ImVec2 mark(icon.Max.x + 8 * u, std::floor(cy - text_h / 2));
    const std::string_view head = "ta";
    const std::string_view tail = "vrune";
    draw_text(dl, mono, mark, paint(palette::text), head);
    // The second piece starts at the measured width of the first, so the two colours read as one
    // word.
    const float head_w = measure_text(mono, head).x;
    draw_text(dl, mono, ImVec2(mark.x + head_w, mark.y), paint(palette::accent), tail);
    const float mark_right = mark.x + head_w + measure_text(mono, tail).x;
    const std::string version = fmt("v{}", host.version);
    const float version_right = mark_right + 12 * u + measure_text(mono, version).x;

    const float buttons_left = R.Max.x - 4 * button_cell * u;
    const float account_right = buttons_left - 12 * u;
    // At large font sizes in a narrow window the account's button may not fit beside the
    // version: then the version gives way, as signing in or out matters more.
    const bool version_shown = account_right - (version_right + 12 * u) >= host.account_min_width;
    // Say u is 1, the bar is 600 wide and version_right is 150: the buttons start at 424, the
    // account area ends at 412 and 412 - 162 leaves 250. A minimum of 240 keeps the version, 260
    // drops it.
    if (version_shown) {
        draw_text(dl, mono, ImVec2(mark_right + 12 * u, mark.y), paint(palette::dim_text), version);
    }

    // 5. Drag region, first, so the items drawn after it take presses over it.
    {
        // Reaches under the account area but stops at the buttons.
        const ImRect drag(R.Min, ImVec2(buttons_left, R.Max.y));
        const ImGuiID id =
            window->GetID(drag_region_label.data(), drag_region_label.data() + drag_region_label.size());
        if (ImGui::ItemAdd(drag, id)) {
            Response r = interact(drag, id, ImGuiButtonFlags_AllowItemOverlap);
            ImGui::SetItemAllowOverlap();
            ImGuiStorage* storage = ImGui::GetStateStorage();
            const ImGuiID dragging = ImHashStr(drag_key);
            // Tested before dragging, so one frame never sends both commands. IsMouseDragging
            // waits for ImGui's drag threshold, which keeps a plain press from moving the window.
            if (r.double_clicked) {
                send_viewport_command(viewport_command::Maximized{!maximized});
            } else if (r.held && ImGui::IsMouseDragging(ImGuiMouseButton_Left) &&
                       !storage->GetBool(dragging)) {
                // Set before the command, so a press that stays held sends StartDrag once; letting
                // go clears it below.
                storage->SetBool(dragging, true);
                send_viewport_command(viewport_command::StartDrag{});
            }
            if (!r.held) storage->SetBool(dragging, false);
            if (r.focus_visible) draw_focus_ring(drag);
            probe_widget("drag_region", drag_region_label, r);
        }
    }

    // 6. Account area, measured from the word mark (not the version) where the version gave
    // way, and from the version where it is shown: the content, laid out from the right and
    // shortened at the area's left edge, then never covers it.
    {
        // With the version shown, the width is the same difference tested above and so at least
        // account_min_width. Without it the width can still fall short or turn negative, hence the
        // check before the callback.
        const float left = version_shown ? version_right + 12 * u : mark_right + 24 * u;
        const ImRect area(ImVec2(left, R.Min.y), ImVec2(account_right, R.Max.y));
        if (host.account_area && area.GetWidth() > 0) {
            ChildArea child(area);
            host.account_area(area);
        }
    }

    // 7. Window buttons.
    const float cell_w = button_cell * u;
    // The last cell ends at the bar's own right edge instead of a computed sum, so float rounding
    // leaves no gap there.
    auto cell = [&](int i) {
        const float x = buttons_left + cell_w * static_cast<float>(i);
        return ImRect(ImVec2(x, R.Min.y), ImVec2(i == 3 ? R.Max.x : x + cell_w, R.Max.y));
    };
    // The empty glyph leaves the cell blank for the drawn arrow, which takes its colour from the
    // returned hover state.
    const Response tray = window_button(cell(0), "", tray_button_label);
    draw_tray_glyph(cell(0).GetCenter(), tray.hovered);
    if (tray.clicked && host.engine_attached) {
        if (host.tray_request) {
            host.tray_request();
        } else {
            send_viewport_command(viewport_command::Visible{false});
        }
    }

    if (window_button(cell(1), "\u2212", minimize_button_label).clicked) {
        send_viewport_command(viewport_command::Minimized{true});
    }
    // Only the glyph follows the state. The label, and with it the id, stays the same when the
    // window is maximised or restored.
    if (window_button(cell(2), maximized ? "\u2750" : "\u25A1", maximize_button_label).clicked) {
        send_viewport_command(viewport_command::Maximized{!maximized});
    }
    if (window_button(cell(3), "\u00D7", close_button_label).clicked && host.close_request) {
        host.close_request();
    }
}

void window_resize_edges() {
    ViewportHost* vp = viewport();
    if (vp == nullptr || vp->maximized() || !ImGui::IsMousePosValid()) return;
    const float ppp = pixels_per_point();
    const ImGuiViewport* main = ImGui::GetMainViewport();
    // The window's rectangle and the pointer are both divided from pixels to points before the hit
    // test: at 1.5 pixels per point, 1200 pixels become 800 points.
    const EdgeRect rect{main->Pos.x / ppp, main->Pos.y / ppp, (main->Pos.x + main->Size.x) / ppp,
                        (main->Pos.y + main->Size.y) / ppp};
    const ImVec2 p = ImGui::GetIO().MousePos;
    const auto dir = resize_direction(rect, p.x / ppp, p.y / ppp, false);
    if (!dir) return;
    vp->set_resize_cursor(*dir);
    // The viewport gets the exact direction, while ImGui has one cursor per axis, so opposite
    // directions share a case.
    switch (*dir) {
        case ResizeDirection::North:
        case ResizeDirection::South:
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
            break;
        case ResizeDirection::East:
        case ResizeDirection::West:
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
            break;
        case ResizeDirection::NorthEast:
        case ResizeDirection::SouthWest:
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNESW);
            break;
        case ResizeDirection::NorthWest:
        case ResizeDirection::SouthEast:
            ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNWSE);
            break;
    }
    // True only in the frame the button goes down, so holding it does not send StartResize again.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left))
        send_viewport_command(viewport_command::StartResize{*dir});
}

}  // namespace tav::ui
