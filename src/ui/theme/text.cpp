#include "ui/theme/text.h"

#include <cmath>

#include "core/utf8.h"
#include "ui/theme/context.h"

namespace tav::ui {

namespace {

ImFont* font_for(FontId font, float pixels) {
    UiState& state = ui_state();
    ImFont* f = state.fonts ? state.fonts->pick(font.family, pixels) : nullptr;
    return f != nullptr ? f : ImGui::GetFont();
}

// Applies a pushed font at its scale: the toolkit reads the size from the font when it
// becomes current, so the scale is set around that moment only.
void make_current(ImFont* font, float scale) {
    const float saved = font->Scale;
    font->Scale = scale;
    ImGui::SetCurrentFont(font);
    font->Scale = saved;
}

}  // namespace

FontScope::FontScope(FontId font) {
    UiState& state = ui_state();
    const float px = font.size * state.pixels_per_point;
    ImFont* f = font_for(font, px);
    const float scale = px / f->FontSize;
    const float saved = f->Scale;
    f->Scale = scale;
    ImGui::PushFont(f);
    f->Scale = saved;
    state.font_stack.push_back({f, scale});
}

FontScope::~FontScope() {
    UiState& state = ui_state();
    ImGui::PopFont();
    if (!state.font_stack.empty()) state.font_stack.pop_back();
    // PopFont made the outer font current at its unscaled size; put its scale back.
    if (!state.font_stack.empty()) {
        const auto& outer = state.font_stack.back();
        if (outer.font == ImGui::GetFont() && outer.scale != 1.0f) make_current(outer.font, outer.scale);
    }
}

float font_pixels(FontId font) {
    return font.size * ui_state().pixels_per_point;
}

ImVec2 measure_text(FontId font, std::string_view text) {
    const float px = font_pixels(font);
    ImFont* f = font_for(font, px);
    return f->CalcTextSizeA(px, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

void draw_text(ImDrawList* list, FontId font, ImVec2 pos, ImU32 colour, std::string_view text) {
    if (text.empty()) return;
    const float px = font_pixels(font);
    list->AddText(font_for(font, px), px, pos, colour, text.data(), text.data() + text.size());
}

std::vector<TextLine> wrap_text_lines(FontId font, std::string_view text, float wrap_width) {
    const float px = font_pixels(font);
    ImFont* f = font_for(font, px);
    const float scale = px / f->FontSize;
    std::vector<TextLine> lines;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const char* s = begin;
    // At least one glyph per line, so a narrow width cannot loop forever.
    const float width = std::max(wrap_width, 1.0f);
    while (s < end) {
        const char* nl = static_cast<const char*>(memchr(s, '\n', static_cast<std::size_t>(end - s)));
        const char* line_end = nl != nullptr ? nl : end;
        const char* cut = f->CalcWordWrapPositionA(scale, s, line_end, width);
        if (cut == s) {
            std::size_t pos = static_cast<std::size_t>(s - begin);
            utf8_next(text, pos);
            cut = begin + pos;
        }
        if (cut > line_end) cut = line_end;
        // A line ends before the blanks it broke at.
        const char* visible_end = cut;
        while (visible_end > s && (visible_end[-1] == ' ' || visible_end[-1] == '\r')) --visible_end;
        lines.push_back({static_cast<std::size_t>(s - begin), static_cast<std::size_t>(visible_end - begin)});
        s = cut;
        if (s == line_end) {
            if (nl == nullptr) break;
            s = nl + 1;
            if (s == end) lines.push_back({text.size(), text.size()});
            continue;
        }
        while (s < line_end && *s == ' ') ++s;
    }
    if (lines.empty()) lines.push_back({0, 0});
    return lines;
}

std::string elide_to_width(std::string_view text, float max_width,
                           const std::function<float(std::string_view)>& width_of) {
    const std::size_t nl = text.find('\n');
    const std::string_view first = nl == std::string_view::npos ? text : text.substr(0, nl);
    if (nl == std::string_view::npos && max_width > 0 && width_of(text) <= max_width) {
        return std::string(text);
    }
    // Character boundaries of the first line; the widths of the prefixes grow with length.
    std::vector<std::size_t> cuts{0};
    for (std::size_t pos = 0; pos < first.size();) {
        utf8_next(first, pos);
        cuts.push_back(pos);
    }
    std::size_t lo = 0;  // index into cuts of the longest prefix known to fit
    std::size_t hi = cuts.size() - 1;
    auto fits = [&](std::size_t i) {
        std::string candidate(first.substr(0, cuts[i]));
        candidate += ellipsis;
        return max_width > 0 && width_of(candidate) <= max_width;
    };
    if (!fits(0)) return std::string(ellipsis);
    while (lo < hi) {
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(mid)) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    std::string out(first.substr(0, cuts[lo]));
    out += ellipsis;
    return out;
}

float round_to_32th(float v) {
    return std::round(v * 32.0f) / 32.0f;
}

}  // namespace tav::ui
