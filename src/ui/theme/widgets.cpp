/*
 * Draws the text, buttons, switch, menu entries and progress bar of the user interface through
 * Dear ImGui's immediate mode. Most functions follow one path: measure the content, reserve its
 * rectangle with add_widget or ItemSize and ItemAdd, return early when there is nothing to draw,
 * then paint and hand back a Response. Multi-line labels all go through text_block, which also
 * handles selection, while the theme, primary and chip buttons share draw_button_frame and
 * draw_centered. Sizes and colours come from the current style, and a text selection lives between
 * frames in the UI state and the window's storage.
 */
#include "ui/theme/widgets.h"

#include <algorithm>
#include <cmath>

#include "core/utf8.h"
#include "ui/theme/context.h"
#include "ui/theme/text.h"
#include "ui/theme/theme.h"

namespace tav::ui {

namespace {

// Fills the rectangle, then strokes the outline over the fill. The radius is cut to half the
// shorter side, so a caller may pass an oversized one to get round ends: 99 on a 60 × 24 rectangle
// becomes 12.
void draw_frame(const ImRect& rect, Color fill, std::optional<Color> outline, float rounding, float width) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float r = std::min(rounding, std::min(rect.GetWidth(), rect.GetHeight()) / 2);
    dl->AddRectFilled(rect.Min, rect.Max, paint(fill), r);
    if (outline && width > 0) dl->AddRect(rect.Min, rect.Max, paint(*outline), r, 0, width);
}

// The position is floored so that the text starts on a whole pixel. Text larger than the rectangle
// spills over evenly on both sides, as nothing is clipped here.
void draw_centered(FontId font, std::string_view text, const ImRect& rect, Color colour) {
    const ImVec2 ts = measure_text(font, text);
    const ImVec2 pos(std::floor(rect.GetCenter().x - ts.x / 2), std::floor(rect.GetCenter().y - ts.y / 2));
    draw_text(ImGui::GetWindowDrawList(), font, pos, paint(colour), text);
}

// The lower bound for the height of the ordinary buttons and the menu entries. chip_button and
// toggle_switch do not apply it.
float interact_height() {
    return raw(style().spacing.interact_height);
}
ImVec2 button_padding() {
    return ImVec2(raw(style().spacing.button_padding_x), raw(style().spacing.button_padding_y));
}

// Byte offset in `text` nearest to x along one laid-out line.
std::size_t hit_in_line(FontId font, std::string_view text, TextLine line, float x) {
    // Walks the line one code point at a time and stops at the first whose middle lies right of x,
    // so a hit on the right half of a character lands after it. With characters 10 wide, x = 4
    // gives the first offset, x = 5 to 14 the second. An x left of the line gives line.begin, one
    // beyond it line.end.
    std::size_t pos = line.begin;
    float left = 0;
    while (pos < line.end) {
        std::size_t next = pos;
        // The view keeps its start at 0 because next is an offset into the whole text; cutting it
        // at line.end keeps the decoder from reading into the following line.
        const std::string_view rest = text.substr(0, line.end);
        utf8_next(rest, next);
        const float w = measure_text(font, text.substr(pos, next - pos)).x;
        if (x < left + w / 2) return pos;
        left += w;
        pos = next;
    }
    return line.end;
}

// The arguments of one text_block call. The text is only borrowed, so it must stay alive until the
// call returns.
struct TextBlock {
    std::string_view text;
    FontId font;
    Color colour;
    float line_height;  // pixels
    bool selectable;
    bool centered;
};

// Lays out, selects and paints a wrapped text in one pass. The layout comes first because hit
// testing, highlight and drawing all use the same lines, widths and line_left; changing one of
// them alone would put the highlight beside the glyphs.
Response text_block(const TextBlock& b) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float avail = ImGui::GetContentRegionAvail().x;
    const auto lines = wrap_text_lines(b.font, b.text, avail);
    float width = 0;
    // Kept per line, since centring needs each line's own width as well as the widest.
    std::vector<float> widths;
    for (const TextLine& l : lines) {
        widths.push_back(measure_text(b.font, b.text.substr(l.begin, l.end - l.begin)).x);
        width = std::max(width, widths.back());
    }
    // A centred block claims the whole available width so its lines have room to centre in. A
    // left-aligned one claims only its widest line, which also limits where it reacts to the
    // pointer.
    const ImVec2 size(b.centered ? std::max(avail, width) : width,
                      b.line_height * static_cast<float>(lines.size()));
    // The id is hashed from the text itself, so no separate name is needed. A text that changes
    // gets a new id and thereby loses its selection.
    const ImGuiID id = window->GetID(b.text.data(), b.text.data() + b.text.size());
    const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
    // Advances the layout cursor before the visibility test, so a block scrolled out of view still
    // takes up its space and the content below does not jump.
    ImGui::ItemSize(size);
    Response r;
    r.rect = bb;
    // Text that is not selectable is registered with id 0, which ImGui treats as an item without
    // interaction. When the item is clipped the caller gets the rectangle but an id of 0 and no
    // hover.
    if (!ImGui::ItemAdd(bb, b.selectable ? id : 0)) return r;
    r.id = b.selectable ? id : 0;
    r.hovered = ImGui::ItemHoverable(bb, r.id);

    const float px = font_pixels(b.font);
    // Splits the spare height equally above and below the glyphs: 20 pixel text in a 29 pixel line
    // starts 4.5 pixels down, before the final position is floored.
    const float glyph_top = (b.line_height - px) / 2;
    // Left edge of line i, used for both hit testing and painting so that the two agree in centred
    // text.
    auto line_left = [&](std::size_t i) {
        return b.centered ? bb.Min.x + std::floor((size.x - widths[i]) / 2) : bb.Min.x;
    };

    // Equal ends mean no selection; the paint loop below relies on that for blocks that are not
    // selectable or not selected.
    std::size_t sel_a = 0;
    std::size_t sel_b = 0;
    if (b.selectable) {
        ImGuiContext& g = *GImGui;
        UiState& state = ui_state();
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID anchor_key = id;
        // The storage holds two integers per block: the anchor under the id itself and the moving
        // end under a key derived from it, so neither overwrites the other.
        const ImGuiID cursor_key = id ^ 0x9E3779B9u;
        // Turns a pointer position into a byte offset. The row is clamped, so a drag above the
        // block counts as its first line and one below as its last: with three lines of 20 pixels,
        // a point 70 pixels down gives row 3, clamped to 2.
        auto hit = [&](ImVec2 p) {
            const float row = std::floor((p.y - bb.Min.y) / b.line_height);
            const std::size_t i =
                static_cast<std::size_t>(std::clamp(row, 0.0f, static_cast<float>(lines.size() - 1)));
            return static_cast<int>(hit_in_line(b.font, b.text, lines[i], p.x - line_left(i)));
        };
        if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
        // A press puts both ends at the same offset, which is an empty selection, and makes this
        // block the active item. In later frames the active branch moves only the cursor end, even
        // when the pointer has left the block. Releasing the button gives up the active id but
        // leaves selected_text, so the selection stays visible and can be copied.
        if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            ImGui::SetActiveID(id, window);
            ImGui::SetFocusID(id, window);
            const int at = hit(g.IO.MousePos);
            storage->SetInt(anchor_key, at);
            storage->SetInt(cursor_key, at);
            state.selected_text = id;
        } else if (g.ActiveId == id) {
            if (g.IO.MouseDown[ImGuiMouseButton_Left]) {
                storage->SetInt(cursor_key, hit(g.IO.MousePos));
            } else {
                ImGui::ClearActiveID();
            }
        } else if (state.selected_text == id && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            state.selected_text = 0;  // a click elsewhere drops the selection
        }
        r.held = g.ActiveId == id;
        if (state.selected_text == id) {
            const int a = storage->GetInt(anchor_key, 0);
            const int c = storage->GetInt(cursor_key, 0);
            // Dragging backwards puts the cursor before the anchor, so the ends are sorted: anchor
            // 7 and cursor 3 select bytes 3 to 7. Clamping to the text size keeps the substr calls
            // below in range.
            sel_a = static_cast<std::size_t>(std::clamp(std::min(a, c), 0, static_cast<int>(b.text.size())));
            sel_b = static_cast<std::size_t>(std::clamp(std::max(a, c), 0, static_cast<int>(b.text.size())));
            // An empty selection leaves the clipboard as it was, and the false argument turns key
            // repeat off, so holding the keys copies once.
            if (sel_a < sel_b && g.IO.KeyCtrl && ImGui::IsKeyPressed(g.IO.KeyMap[ImGuiKey_C], false)) {
                // SetClipboardText expects a terminated string, which a slice of a string_view is
                // not, hence the copy.
                const std::string copied(b.text.substr(sel_a, sel_b - sel_a));
                ImGui::SetClipboardText(copied.c_str());
            }
        }
    }

    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& l = lines[i];
        const float top = bb.Min.y + b.line_height * static_cast<float>(i);
        const float left = line_left(i);
        // Tests whether the selection overlaps this line, then cuts it to the line: a selection of
        // bytes 5 to 14 on a line holding 10 to 20 highlights 10 to 14. The highlight is painted
        // before the text so the glyphs stay on top.
        if (sel_a < sel_b && sel_a < l.end && sel_b > l.begin) {
            const std::size_t s0 = std::max(sel_a, l.begin);
            const std::size_t s1 = std::min(sel_b, l.end);
            // Both edges are measured from the start of the line, as the highlight is placed by
            // the width of the text before it.
            const float x0 = left + measure_text(b.font, b.text.substr(l.begin, s0 - l.begin)).x;
            const float x1 = left + measure_text(b.font, b.text.substr(l.begin, s1 - l.begin)).x;
            dl->AddRectFilled(ImVec2(x0, top), ImVec2(x1, top + b.line_height),
                              paint(style().visuals.selection_fill));
        }
        draw_text(dl, b.font, ImVec2(left, std::floor(top + glyph_top)), paint(b.colour),
                  b.text.substr(l.begin, l.end - l.begin));
    }
    return r;
}

// The frame of a button with optional overrides of the state's fill, outline and text.
struct ButtonLook {
    std::optional<Color> fill;
    std::optional<Color> outline;
    float rounding = -1;  // < 0: the state's
};

// Takes the visuals for the widget's current state and replaces only what the look sets. An unset
// colour or a negative rounding therefore keeps following hover and press, while a set one stays
// the same in every state.
void draw_button_frame(const Response& r, const ButtonLook& look) {
    const WidgetVisuals& v = visuals_for(r);
    draw_frame(r.rect, look.fill.value_or(v.fill), look.outline.value_or(v.outline),
               raw(look.rounding >= 0 ? look.rounding : v.rounding), raw(v.outline_width));
}

}  // namespace

Response detail::text_lines(std::string_view text, FontId font, Color colour, float line_height,
                            bool selectable, bool centered) {
    return text_block({text, font, colour, line_height, selectable, centered});
}

// The font is resolved from the style at the time of the call, so a StyledText kept across a
// change of font size keeps its old size until it is built again.
StyledText styled_text(std::string text, float design_size) {
    return StyledText{std::move(text), theme_font(style(), design_size)};
}

// For text the caller does not own: the result holds its own copy and may outlive the source.
StyledText styled_text_copy(std::string_view text, float design_size) {
    return styled_text(std::string(text), design_size);
}

// Measures the text as it is, without wrapping to the available width. Registering with id 0 gives
// it layout, clipping and hover, but no clicks or focus.
Response label(const StyledText& text, Color colour) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 size = measure_text(text.font, text.text);
    const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
    ImGui::ItemSize(size);
    Response r;
    r.rect = bb;
    if (!ImGui::ItemAdd(bb, 0)) return r;
    r.hovered = ImGui::IsItemHovered();
    draw_text(window->DrawList, text.font, bb.Min, paint(colour), text.text);
    return r;
}

Response wrapped_text(std::string_view text, float design_size, Color colour, bool selectable) {
    const FontId font = theme_font(style(), design_size);
    return text_block({text, font, colour, 1.45f * font_pixels(font), selectable, false});
}

void body_label(std::string_view title, std::string_view description) {
    const FontId font = theme_font(style(), 14);
    // The title is wrapped like any text block, with lines exactly one font height apart; the
    // description goes through wrapped_text and gets its looser spacing.
    text_block({title, font, palette::text, font_pixels(font), false, false});
    if (!description.empty()) {
        // The gap is worked out and rounded in points and only then turned into pixels, the unit
        // of the text layout around it.
        add_space(round_to_32th(design_points(4)) * pixels_per_point());
        wrapped_text(description, 13, palette::dim_text, false);
    }
}

void draw_centered_label(float a, float b, std::string_view title, std::string_view description) {
    // A row of 48 with a block of 34 gets a gap of 7. A block taller than its row gets no gap, so
    // it starts at the top instead of moving up.
    add_space(round_to_32th(std::max((a - b) / 2, 0.0f)) * pixels_per_point());
    body_label(title, description);
}

float fitted_button_width(std::string_view text) {
    const FontId body{style().text_style(TextStyle::Body).size, FontFamily::Proportional};
    const float sum = measure_text(body, text).x + design(24);
    const float avail = ImGui::GetContentRegionAvail().x;
    // The available width can be infinite, in which case only the text decides. With 80 pixels of
    // text and 24 of padding the result is 104, or 90 when only 90 are available; the final max
    // covers a width that is used up or negative.
    const float w = std::isfinite(avail) ? std::min(sum, avail) : sum;
    return std::max(w, 1.0f);
}

Frame theme_frame(const Style& s, Color fill, float horizontal_margin, float vertical_margin) {
    const float d = s.design_unit();
    return Frame{fill, margin_points(horizontal_margin * d), margin_points(vertical_margin * d)};
}

// The height is the largest of the padded text, the requested minimum and the style's interaction
// height. theme_button calls this same function, so a size asked for in advance matches the button
// drawn later.
ImVec2 theme_button_size(std::string_view text, float min_height) {
    const ImVec2 ts = measure_text(style().text_style(TextStyle::Button), visible_label(text));
    const ImVec2 pad = button_padding();
    return ImVec2(ts.x + 2 * pad.x, std::max({ts.y + 2 * pad.y, design(min_height), interact_height()}));
}

ImVec2 primary_button_size(std::string_view text, float min_width, float min_height) {
    // The bold family is wider than the regular one, so measuring must use the same font
    // primary_button draws with, or the text would not fit its padding.
    const FontId font{style().text_style(TextStyle::Button).size, FontFamily::Bold};
    const ImVec2 ts = measure_text(font, visible_label(text));
    const ImVec2 pad = button_padding();
    return ImVec2(std::max(ts.x + 2 * pad.x, design(min_width)),
                  std::max({ts.y + 2 * pad.y, design(min_height), interact_height()}));
}

Response theme_button(std::string_view text, float min_height, bool accented) {
    const FontId font = style().text_style(TextStyle::Button);
    const std::string_view shown = visible_label(text);
    // The full text goes to add_widget while only the part returned by visible_label is measured
    // and drawn, so the two strings must not be swapped.
    Response r = add_widget(text, theme_button_size(text, min_height));
    // An id of 0 means there is nothing to paint, so the probe is skipped too. The other buttons
    // here follow the same rule.
    if (r.id == 0) return r;
    const WidgetVisuals& v = visuals_for(r);
    ButtonLook look;
    if (accented) look.outline = palette::accent;
    draw_button_frame(r, look);
    draw_centered(font, shown, r.rect, accented ? palette::accent : v.text);
    if (r.focus_visible) draw_focus_ring(r.rect);
    probe_widget("button", shown, r);
    return r;
}

Response theme_button_wrapped(std::string_view text, float min_height) {
    const FontId font = style().text_style(TextStyle::Button);
    const std::string_view shown = visible_label(text);
    const ImVec2 pad = button_padding();
    const float avail = ImGui::GetContentRegionAvail().x;
    const float one_line = measure_text(font, shown).x;
    // The padding is taken off before wrapping because it is added back to the button's width: 200
    // pixels available with 8 of padding wrap the text at 184. Without a finite limit the text's
    // own width is used, and the minimum of 1 keeps the wrap width positive in very narrow spaces.
    const float wrap = std::isfinite(avail) ? std::max(avail - 2 * pad.x, 1.0f) : one_line;
    const std::vector<TextLine> lines = wrap_text_lines(font, shown, wrap);
    const float line_height = font_pixels(font);
    float widest = 0;
    for (const TextLine& line : lines) {
        widest = std::max(widest, measure_text(font, shown.substr(line.begin, line.end - line.begin)).x);
    }
    const float text_height = line_height * static_cast<float>(lines.size());
    Response r =
        add_widget(text, ImVec2(widest + 2 * pad.x,
                                std::max({text_height + 2 * pad.y, design(min_height), interact_height()})));
    if (r.id == 0) return r;
    const WidgetVisuals& v = visuals_for(r);
    draw_button_frame(r, ButtonLook{});
    // The lines are centred vertically as one block but start at the left padding, so they share a
    // left edge. The button is only as wide as its widest line, so a short text does not fill the
    // row.
    ImVec2 pos(std::floor(r.rect.Min.x + pad.x), std::floor(r.rect.GetCenter().y - text_height / 2));
    for (const TextLine& line : lines) {
        draw_text(ImGui::GetWindowDrawList(), font, pos, paint(v.text),
                  shown.substr(line.begin, line.end - line.begin));
        pos.y += line_height;
    }
    if (r.focus_visible) draw_focus_ring(r.rect);
    probe_widget("button", shown, r);
    return r;
}

Color primary_outline_color(Color fill) {
    // Adding 0.5 before truncating rounds to the nearest value: 200 becomes 164 and 255 becomes
    // 209. As 209 is also the alpha, no channel exceeds it, which a premultiplied colour requires.
    auto darken = [](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(static_cast<float>(c) * 0.82f + 0.5f)));
    };
    return Color{darken(fill.r), darken(fill.g), darken(fill.b), 209};
}

Response primary_button(std::string_view text, float min_width, float min_height, Color fill) {
    const FontId font{style().text_style(TextStyle::Button).size, FontFamily::Bold};
    const std::string_view shown = visible_label(text);
    Response r = add_widget(text, primary_button_size(text, min_width, min_height));
    if (r.id == 0) return r;
    // The outline colour is premultiplied; the toolkit blends straight alpha.
    const Color pm = primary_outline_color(fill);
    // Divides the alpha back out, rounding to nearest by adding half of it first: 164 at alpha 209
    // becomes (164 × 255 + 104) / 209 = 200. The alpha is a constant above zero here, so the
    // division is defined.
    auto straight = [&](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::min(255, (c * 255 + pm.a / 2) / pm.a));
    };
    const Color outline{straight(pm.r), straight(pm.g), straight(pm.b), pm.a};
    draw_button_frame(r, ButtonLook{fill, outline});
    draw_centered(font, shown, r.rect, palette::on_accent);
    if (r.focus_visible) draw_focus_ring(r.rect);
    probe_widget("primary_button", shown, r);
    return r;
}

Response chip_button(std::string_view text, bool selected) {
    const StyledText st = styled_text_copy(visible_label(text), 12);
    const ImVec2 ts = measure_text(st.font, st.text);
    // A small button: the usual padding but no minimum height.
    const ImVec2 size(ts.x + 2 * button_padding().x, ts.y + 2 * button_padding().y);
    Response r = add_widget(text, size);
    if (r.id == 0) return r;
    // The rounding of 99 is meant to exceed half the height; draw_frame cuts it down, which gives
    // the pill shape at any size. The fill is left to the widget state.
    draw_button_frame(
        r, ButtonLook{std::nullopt, selected ? palette::selected_outline : palette::hover_border, 99});
    draw_centered(st.font, st.text, r.rect, selected ? palette::accent : palette::dim_text);
    if (r.focus_visible) draw_focus_ring(r.rect);
    probe_widget("chip", st.text, r, selected);
    return r;
}

Response command_button_with_hint(std::string_view label_text, std::string_view hint, bool hide_hint,
                                  bool active, bool dot) {
    const FontId font = style().text_style(TextStyle::Button);
    const FontId mono = theme_font(style(), 12.5f);
    const std::string_view shown = visible_label(label_text);
    const float gap = design(4);
    const float dot_size = design(6);
    const ImVec2 ts = measure_text(font, shown);
    // hide_hint removes only the drawn key cap. The hint still reaches the probe and the hover
    // text below.
    const bool cap = !hint.empty() && !hide_hint;
    const ImVec2 hs = cap ? measure_text(mono, hint) : ImVec2(0, 0);
    const ImVec2 cap_size = cap ? ImVec2(hs.x + design(8), hs.y + design(4)) : ImVec2(0, 0);

    // Adds up the parts in the order they are drawn later, so both places must change together.
    // With text 60, gap 4, dot 6 and cap 20 wide the content is 60 + 10 + 24 = 94, and the height
    // is that of the tallest part.
    float content_w = ts.x;
    float content_h = ts.y;
    if (dot) {
        content_w += dot_size + gap;
        content_h = std::max(content_h, dot_size);
    }
    if (cap) {
        content_w += gap + cap_size.x;
        content_h = std::max(content_h, cap_size.y);
    }
    const ImVec2 pad = button_padding();
    const ImVec2 size(content_w + 2 * pad.x,
                      std::max({content_h + 2 * pad.y, design(36), interact_height()}));
    Response r = add_widget(label_text, size);
    if (r.id == 0) return r;
    ButtonLook look;
    if (active) look.outline = palette::accent;
    draw_button_frame(r, look);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cy = r.rect.GetCenter().y;
    // Centres dot, label and cap as one group; x then moves right past each part drawn.
    float x = r.rect.Min.x + (r.rect.GetWidth() - content_w) / 2;
    if (dot) {
        dl->AddCircleFilled(ImVec2(x + dot_size / 2, cy), design(3),
                            paint(active ? palette::danger : palette::weak_text));
        x += dot_size + gap;
    }
    draw_text(dl, font, ImVec2(std::floor(x), std::floor(cy - ts.y / 2)),
              paint(active ? palette::accent : palette::weak_text), shown);
    x += ts.x;
    if (cap) {
        x += gap;
        // The corner is floored but the size is kept, so the cap starts on a whole pixel and the
        // hint is centred in the box as measured.
        const ImRect box(ImVec2(std::floor(x), std::floor(cy - cap_size.y / 2)),
                         ImVec2(std::floor(x) + cap_size.x, std::floor(cy - cap_size.y / 2) + cap_size.y));
        const float rounding = std::round(design(4));
        dl->AddRectFilled(box.Min, box.Max, paint(palette::hovered_fill), rounding);
        dl->AddRect(box.Min, box.Max, paint(palette::hover_border), rounding, 0, raw(1));
        draw_centered(mono, hint, box, palette::text);
    }
    if (r.focus_visible) draw_focus_ring(r.rect);
    // The reported name carries the hint even when the cap is hidden: label Run with hint F5 gives
    // "Run (F5)".
    std::string name(shown);
    if (!hint.empty()) name = std::string(shown) + " (" + std::string(hint) + ")";
    probe_widget("command_button", name, r, std::nullopt, hint);
    hover_text(r, hint);
    return r;
}

Response toggle_switch(bool& on, std::string_view label_text, bool compact) {
    const ImVec2 size(design(compact ? 36 : 42), design(compact ? 20 : 24));
    Response r = add_widget(label_text, size, 0, true);
    if (r.id == 0) return r;
    // Flips the value before anything is painted, so the switch and the state given to the probe
    // already show the new value in the frame of the click.
    if (r.clicked) {
        on = !on;
        r.changed = true;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float h = r.rect.GetHeight();
    const float rounding = std::round(h / 2);
    const Color track = on ? palette::accent : r.hovered ? palette::hover_border : palette::hovered_fill;
    const Color outline = on ? palette::accent : palette::hover_border;
    dl->AddRectFilled(r.rect.Min, r.rect.Max, paint(track), rounding);
    dl->AddRect(r.rect.Min, r.rect.Max, paint(outline), rounding, 0, raw(1));
    // The knob keeps 3 design points from the edge. At the full height of 24 its radius is 9 and
    // its centre sits 12 in from either end, so it travels 18 across the width of 42; the compact
    // one has radius 7 and travels 16.
    const float radius = h / 2 - design(3);
    const float cx = on ? r.rect.Max.x - design(3) - radius : r.rect.Min.x + design(3) + radius;
    dl->AddCircleFilled(ImVec2(cx, r.rect.GetCenter().y), radius,
                        paint(on ? palette::on_accent : palette::dim_text), 24);
    if (r.focus_visible) draw_focus_ring(r.rect);
    probe_widget("switch", visible_label(label_text), r, on, visible_label(label_text));
    hover_text(r, visible_label(label_text));
    return r;
}

bool menu_item(std::string_view text, bool enabled) {
    // BeginDisabled and EndDisabled must stay paired, which is why this function wraps its drawing
    // in a condition instead of returning early on id 0.
    if (!enabled) ImGui::BeginDisabled();
    const FontId font = style().text_style(TextStyle::Button);
    const std::string_view shown = visible_label(text);
    const ImVec2 ts = measure_text(font, shown);
    const ImVec2 pad = button_padding();
    // The flexible gap after the text lets the entry take the whole width of the menu.
    const ImVec2 size(std::max(ts.x + 2 * pad.x, ImGui::GetContentRegionAvail().x),
                      std::max(ts.y + 2 * pad.y, interact_height()));
    Response r = add_widget(text, size);
    bool clicked = false;
    if (r.id != 0) {
        const WidgetVisuals& v = visuals_for(r);
        draw_text(ImGui::GetWindowDrawList(), font,
                  ImVec2(r.rect.Min.x + pad.x, std::floor(r.rect.GetCenter().y - ts.y / 2)), paint(v.text),
                  shown);
        clicked = r.clicked && enabled;
        // Closes the popup being built, so the entry has to be called between its begin and end.
        if (clicked) ImGui::CloseCurrentPopup();
        probe_widget("menu_item", shown, r);
    }
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

void draw_separator() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 size(design(8), design(24));
    const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
    ImGui::ItemSize(size);
    // Only the painting is skipped when clipped; ItemSize has already reserved the cell, so the
    // neighbours keep their places.
    if (!ImGui::ItemAdd(bb, 0)) return;
    // The toolkit's lines add half a pixel: this one runs through a pixel column's centre.
    const float x = std::floor(bb.GetCenter().x);
    window->DrawList->AddLine(ImVec2(x, bb.Min.y), ImVec2(x, bb.Max.y), paint(palette::border), raw(1));
}

Response feature_action_button(bool available, std::string_view text) {
    // The disabled state has to surround the whole button call, as it affects both input and
    // looks, and must end before the return so later widgets stay enabled.
    if (!available) ImGui::BeginDisabled();
    Response r = theme_button(text, 32, false);
    if (!available) ImGui::EndDisabled();
    return r;
}

bool begin_menu_popup(const char* str_id) {
    const float m = raw(style().spacing.menu_margin);
    // ImGui reads the window padding when the popup begins, so it is pushed before and popped
    // right after. The pop runs whether or not the popup is open, which keeps the style stack
    // balanced and the content free of the override.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m, m));
    const bool open = ImGui::BeginPopup(str_id);
    ImGui::PopStyleVar();
    return open;
}

bool begin_context_menu(const char* str_id) {
    const float m = raw(style().spacing.menu_margin);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(m, m));
    // Attaches to the item submitted just before and opens on a right click on it, so this call
    // must directly follow that item.
    const bool open = ImGui::BeginPopupContextItem(str_id);
    ImGui::PopStyleVar();
    return open;
}

void progress_bar(std::optional<float> fraction, float design_height) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, design(design_height));
    const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + size);
    ImGui::ItemSize(size);
    if (!ImGui::ItemAdd(bb, 0)) return;
    ImDrawList* dl = window->DrawList;
    const float rounding = size.y / 2;
    dl->AddRectFilled(bb.Min, bb.Max, paint(ui_state().style.visuals.extreme_background), rounding);
    if (fraction) {
        // Values outside 0 to 1 are clamped, and a width of zero paints no fill at all, leaving
        // just the track.
        const float w = size.x * std::clamp(*fraction, 0.0f, 1.0f);
        if (w > 0)
            dl->AddRectFilled(bb.Min, ImVec2(bb.Min.x + w, bb.Max.y), paint(palette::accent), rounding);
        return;
    }
    const float segment = size.x * 0.3f;
    // One run takes 1.5 seconds. The remainder is taken in double precision before narrowing to
    // float, so the motion stays smooth after a long uptime.
    const float phase = static_cast<float>(std::fmod(ImGui::GetTime(), 1.5) / 1.5);
    // Moves the segment from just outside the left end to just outside the right. On a bar 200
    // wide it is 60 wide and its left edge goes from -60 to 200, standing at 70, the middle, at
    // half time.
    const float left = bb.Min.x - segment + (size.x + segment) * phase;
    // The segment starts and ends outside the bar, so without the clip it would paint over its
    // surroundings. Passing true also keeps the window's own clipping in force.
    dl->PushClipRect(bb.Min, bb.Max, true);
    dl->AddRectFilled(ImVec2(left, bb.Min.y), ImVec2(left + segment, bb.Max.y), paint(palette::accent),
                      rounding);
    dl->PopClipRect();
}

}  // namespace tav::ui
