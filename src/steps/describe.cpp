/*
 * Builds the one-line Korean text that stands for a step in a list. describe_step picks the
 * wording through describe_kind, which either formats the fields itself or calls a helper for the
 * kind, then adds the mark for a disabled step in front and the retry note behind. A step whose
 * type is unknown still gets a line, made from its raw fields. The keyboard layout is passed down
 * for the label of "vk:" keys; the steps are only read.
 */
#include "steps/describe.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/text.h"
#include "core/unicode_case.h"
#include "core/utf8.h"
#include "input/key_names.h"
#include "steps/step_fields.h"

namespace tav {

namespace {

// S(key): the text under the key, else empty.
std::string text_of(const Step& step, std::string_view key) {
    return json_get_str(step, key);
}

std::optional<std::string> string_value(const Step& step, std::string_view key) {
    const Json* v = json_find(step, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

// Works on whole strings because "─" takes several bytes in UTF-8 and cannot be repeated as a
// single char.
std::string repeat_text(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out.append(piece);
    return out;
}

// The forms are tried in order: no key gives "-", "num5" gives "패드 5", a "vk:" code gives its
// character, a single character is upper-cased, and longer names get title case.
std::string key_label(const Step& step, const KeyboardLayout& keyboard) {
    const std::string key = text_of(step, "key");
    if (key.empty()) return "-";
    // Exactly four bytes ending in a keypad character, so "numlock" is not taken for a keypad key.
    if (key.size() == 4 && key.starts_with("num") &&
        std::string_view("0123456789*+-./").find(key[3]) != std::string_view::npos) {
        return fmt("패드 {}", key.substr(3));
    }
    if (key.starts_with("vk:")) {
        if (const auto code = parse_key_number(std::string_view(key).substr(3), 0xFFFFFFFFU)) {
            const std::uint32_t mapped =
                keyboard.map_virtual_key(*code, KeyMapType::VkToChar, keyboard.thread_layout());
            // The low 16 bits hold the character; Windows flags dead keys in the top bit, which
            // the mask drops. Zero (no character), control codes, spaces and surrogates have
            // nothing to show, so those keys keep their raw "vk:" text.
            const char32_t c = mapped & 0xFFFFU;
            const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
            if (c >= 0x21 && !(c >= 0x7F && c <= 0x9F) && !surrogate && !is_unicode_space(c)) {
                std::string label;
                utf8_append(label, c);
                return label;
            }
        }
        return key;
    }
    if (const auto c = utf8_single_char(key)) {
        std::string label;
        append_upper_case(label, *c);
        return label;
    }
    std::string out;
    out.reserve(key.size());
    // A character after a cased letter is lowered, any other is raised. In "page_down" the
    // underscore becomes a space, which is not cased, so the "d" is raised and the label is "Page
    // Down". Bytes that do not decode show as U+FFFD.
    bool after_cased = false;
    std::size_t pos = 0;
    while (pos < key.size()) {
        char32_t c = utf8_next(key, pos).value_or(U'\uFFFD');
        if (c == U'_') c = U' ';
        if (after_cased) {
            append_lower_case(out, c);
        } else {
            append_upper_case(out, c);
        }
        after_cased = is_cased_letter(c);
    }
    return out;
}

std::string describe_key(const Step& step, const KeyboardLayout& keyboard) {
    const std::string action = string_value(step, "action").value_or("tap");
    const std::string hold =
        step_flag(step, "hold") ? fmt(" ({}초 누름)", step_field_text(step, "hold", "0")) : "";
    return fmt("키보드 [{}] {}{}", key_label(step, keyboard), mouse_action_label(action), hold);
}

std::string describe_text(const Step& step) {
    std::string out = "문자열 ";
    out.append(step_flag(step, "paste") ? "붙여넣기" : "입력");
    out.append(" \"");
    out.append(text_of(step, "text"));
    out.push_back('"');
    if (step_flag(step, "seq")) out.append("  [$ 연속숫자]");
    return out;
}

std::string button_label(std::string_view button) {
    if (button == "left") return "왼쪽";
    if (button == "right") return "오른쪽";
    if (button == "middle") return "가운데";
    return std::string(button);
}

// A missing action counts as a click and a missing button as "none", so a step with neither reads
// as a move. The wheel is handled before the button test, which would otherwise turn a scroll
// without a button into a move. An amount of -3 reads "아래로 3칸".
std::string describe_mouse(const Step& step) {
    const std::string point = step_flag(step, "here") ? "(마우스 위치)" : describe_point(step);
    const std::string action = string_value(step, "action").value_or("click");
    const std::string button = string_value(step, "button").value_or("none");
    if (action == "scroll") {
        const std::int64_t amount = step_amount(step);
        // The magnitude in unsigned arithmetic: the lowest 64-bit value has no
        // positive counterpart.
        const std::uint64_t notches =
            amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
        return fmt("마우스 휠 {} {} {}칸", point, amount > 0 ? "위로" : "아래로", notches);
    }
    if (button == "none") return fmt("마우스 이동 {}", point);
    return fmt("마우스 {} {} {}", point, button_label(button), mouse_action_label(action));
}

std::string describe_divider(const Step& step) {
    const std::string text = text_of(step, "text");
    const std::string_view title = trim_unicode(text);
    if (title.empty()) return repeat_text("─", 50);
    const std::size_t n = utf8_char_count(title);
    // Counted in characters, not bytes, so Korean titles are not overcounted. A title of 10 gets
    // 30 dashes and one of 35 gets 5; from 36 on it stays at 4, which also keeps 40 - n from
    // wrapping.
    const std::size_t dashes = n >= 36 ? 4 : 40 - n;
    return fmt("──── {} {}", title, repeat_text("─", dashes));
}

bool is_path_separator(char c) {
    return c == '/' || c == '\\';
}

// The last component of a path under Windows rules: "/" and "\" separate, a
// drive ("C:") or a share ("\\server\share") is no component, "." steps are
// skipped, and a path ending in ".." or in its prefix has no final name.
std::string windows_file_name(std::string_view path) {
    // Skips the server and the share, so "\\srv\share\a.csv" leaves "\a.csv". The text is scanned
    // by hand because std::filesystem::path does not split at a backslash outside Windows.
    if (path.size() >= 2 && is_path_separator(path[0]) && is_path_separator(path[1])) {
        std::size_t pos = 2;
        for (int part = 0; part < 2; ++part) {
            while (pos < path.size() && !is_path_separator(path[pos])) ++pos;
            if (part == 0 && pos < path.size()) ++pos;
        }
        path.remove_prefix(pos);
    } else if (path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        path.remove_prefix(2);
    }
    std::string_view last;
    std::size_t start = 0;
    // Runs once more at the very end, where a trailing separator gives an empty part that is
    // ignored: "data\" still names "data". In "a\.." the last part is "..", so the name is empty.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !is_path_separator(path[end])) ++end;
        const std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (last == "..") return {};
    return std::string(last);
}

// A missing or empty path means a pasted table. Rows that are not an array count as 0, and a
// header that is not an array reads as no header.
std::string describe_table_loop(const Step& step) {
    const std::optional<std::string> path = string_value(step, "path");
    const std::string source = path && !path->empty() ? windows_file_name(*path) : "붙여넣은 표";
    const Json* rows = json_find(step, "rows");
    const std::size_t row_count = rows != nullptr && rows->is_array() ? rows->size() : 0;
    std::string header = "머리글 없음";
    if (const Json* h = json_find(step, "header"); h != nullptr && h->is_array() && !h->empty()) {
        std::string names;
        for (const Json& v : *h) {
            if (!names.empty()) names.append(", ");
            names.append(value_display_text(v));
        }
        header = fmt("머리글: {}", names);
    }
    return fmt("▤ 표 반복 시작 — {} ({}행, {})", source, row_count, header);
}

std::string describe_run(const Step& step) {
    const std::string args = text_of(step, "args");
    return fmt("프로그램 실행: {}{}{}", text_of(step, "cmd"), args.empty() ? "" : " " + args,
               step_flag(step, "wait") ? " (끝날 때까지 기다림)" : "");
}

// Gives none for a kind without a branch, and describe_step then shows the raw fields. A kind
// added to kStepKinds needs a branch here to get its own wording.
std::optional<std::string> describe_kind(std::string_view kind, const Step& step,
                                         const KeyboardLayout& keyboard) {
    if (kind == "else") return "◈ 아니면";
    if (kind == "if_end") return "◇ 조건 끝";
    if (kind == "loop_end") return "◀ 반복구간에서 나옴";
    if (kind == "data_end") return "▤ 표 반복 끝";
    if (kind == "if_start") return fmt("◆ 만약 {}", describe_condition(step));
    if (kind == "loop_start") {
        return fmt("▶ 반복구간으로 들어감  {} ~ {} (간격 {})", step_field_text(step, "start", "1"),
                   step_field_text(step, "stop", "10"), step_field_text(step, "step", "1"));
    }
    if (kind == "data_start") return describe_table_loop(step);
    if (kind == "delay") return fmt("지연 {}초", step_field_text(step, "sec", "0"));
    if (kind == "key") return describe_key(step, keyboard);
    if (kind == "text") return describe_text(step);
    if (kind == "mouse") return describe_mouse(step);
    if (kind == "activate") {
        return fmt("창 활성화 [{}] ({}, 최대 {}초 대기)", text_of(step, "title"),
                   step_flag(step, "exact") ? "정확히" : "포함", step_field_text(step, "timeout", "5"));
    }
    if (kind == "wait_pixel") {
        const std::optional<std::string> until = string_value(step, "until");
        // No "until" text counts as "match"; any other text reads as waiting for the color to
        // differ.
        const bool match = !until || *until == "match";
        return fmt("색 대기 {} {} 과(와) {} 때까지 (±{}, 최대 {}초)", describe_point(step),
                   text_of(step, "color"), match ? "같아질" : "달라질", step_field_text(step, "tol", "10"),
                   step_field_text(step, "timeout", "10"));
    }
    if (kind == "find_image") {
        return fmt("이미지 {} ({}, 영역 {}, 최대 {}초)",
                   step_flag(step, "click") ? "찾아서 클릭" : "찾을 때까지 대기", step_image_label(step),
                   step_field_text(step, "region", "[]"), step_field_text(step, "timeout", "10"));
    }
    if (kind == "run") return describe_run(step);
    if (kind == "call") return fmt("매크로 호출 → {}", text_of(step, "name"));
    if (kind == "divider") return describe_divider(step);
    return std::nullopt;
}

}  // namespace

// Shared by key and mouse steps, so "down" and "press" read alike, as do "up" and "release". An
// unknown action is shown as written.
std::string mouse_action_label(std::string_view action) {
    if (action == "click") return "클릭";
    if (action == "double") return "더블클릭";
    if (action == "press" || action == "down") return "누르기";
    if (action == "release" || action == "up") return "떼기";
    if (action == "tap") return "누르고 떼기";
    return std::string(action);
}

std::string describe_point(const Step& step) {
    std::string out = fmt("({}, {})", step_field_text(step, "x", "0"), step_field_text(step, "y", "0"));
    if (step_flag(step, "win")) out.append(fmt(" [{} 기준]", text_of(step, "win")));
    return out;
}

// Worded to follow the "만약" that describe_kind puts in front. `negate` changes only the ending,
// such as "있으면" to "없으면". A condition other than the three known ones shows its raw field.
std::string describe_condition(const Step& step) {
    const std::optional<std::string> cond = string_value(step, "cond");
    const bool negate = step_flag(step, "negate");
    if (cond == "window") {
        return fmt("창 [{}] 이 {}", text_of(step, "title"), negate ? "없으면" : "있으면");
    }
    if (cond == "pixel") {
        return fmt("{} 색이 {} 와 {}", describe_point(step), text_of(step, "color"),
                   negate ? "다르면" : "같으면");
    }
    if (cond == "image") {
        return fmt("이미지 [{}] 가 {}", string_value(step, "name").value_or("이미지"),
                   negate ? "안 보이면" : "보이면");
    }
    return step_field_text(step, "cond", "None");
}

std::string describe_step(const Step& step, const KeyboardLayout& keyboard) {
    const bool off = step_flag(step, "off");
    const bool retry = step_flag(step, "retry");
    const std::optional<std::string> kind = string_value(step, "type");
    std::optional<std::string> text;
    if (kind && std::ranges::find(kStepKinds, std::string_view(*kind)) != kStepKinds.end()) {
        text = describe_kind(*kind, step, keyboard);
    }
    if (!text) {
        // Raw fallback. `off` and `retry` are left out when set, since the mark and the note
        // already show them: {"type":"foo","off":true} gives "⊘ " and an object with only its
        // type. When not set they stay in the object. A step that is not an object shows as an
        // empty one.
        Json shown = Json::object();
        if (step.is_object()) {
            for (const auto& [key, value] : expect_object(step)) {
                if ((key == "off" && off) || (key == "retry" && retry)) continue;
                shown[key] = value;
            }
        }
        text = value_display_text(shown);
    }
    std::string out;
    if (off) out.append("⊘ ");
    out.append(*text);
    if (retry) out.append(fmt("  [실패 시 {}회 재시도]", step_field_text(step, "retry", "0")));
    return out;
}

// The label of a "vk:" key then depends on the system's layout; pass a KeyboardLayout where the
// text must be fixed.
std::string describe_step(const Step& step) {
    return describe_step(step, system_keyboard());
}

}  // namespace tav
