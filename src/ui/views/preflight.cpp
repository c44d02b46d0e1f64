/*
 * Checks one macro against the other macros and the present desktop and lists what is likely to go
 * wrong when it runs. run_preflight describes the desktop and passes it to check_macro, whose
 * Checker walks the steps in order and keeps a stack of open blocks, so that a text step is judged
 * by the tables around it. A finding carries a step index, or none when it concerns the whole
 * macro, and a flag that tells a warning from an error. Window titles are fetched when a step
 * first needs them.
 */
#include "ui/views/preflight.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/text.h"
#include "core/utf8.h"
#include "engine/engine.h"
#include "engine/live_desktop.h"
#include "steps/blocks.h"
#include "steps/step.h"
#include "telemetry/telemetry.h"
#include "wins/window_lookup.h"

namespace tav::ui {

namespace {

// Points this far off the virtual screen still count as on it: a window's shadow or a
// monitor edge the user aimed at.
constexpr std::int64_t kScreenSlack = 50;
// Smaller search regions than this (each way) are no region at all.
constexpr std::int64_t kMinRegionSide = 8;
// A larger number in braces is looked up among the header names like any other word.
constexpr std::int64_t kMaxColumnNumber = 49;

// An open block while walking the steps: a table loop carries its field names.
struct OpenBlock {
    bool table = false;
    std::vector<std::string> fields;
};

std::string text_of(const Step& step, std::string_view key) {
    return json_get_str(step, key);
}

// Both ends count as inside.
bool within(std::int64_t v, std::int64_t lo, std::int64_t hi) {
    return v >= lo && v <= hi;
}

// "1" to "49" written plainly: no sign, no leading zero.
bool is_column_number(std::string_view name) {
    // The length limit also keeps v small. "07" and "+7" are refused here or in the digit test,
    // while "50" passes both and fails the range at the end.
    if (name.empty() || name.size() > 2 || name.front() == '0') return false;
    std::int64_t v = 0;
    for (const char c : name) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return v >= 1 && v <= kMaxColumnNumber;
}

// The names between braces, in text order: a later "{" restarts a candidate, a "}"
// without one is ignored, and names empty once trimmed are dropped.
std::vector<std::string> placeholder_names(std::string_view text) {
    // For "{a{b}}" the second "{" drops "a", the first "}" yields "b" and the last one finds no
    // candidate. A name used twice is listed twice, and so reported twice.
    std::vector<std::string> names;
    std::optional<std::size_t> open;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '{') {
            open = i + 1;
        } else if (text[i] == '}' && open) {
            const std::string_view name = trim_unicode(text.substr(*open, i - *open));
            if (!name.empty()) names.emplace_back(name);
            open.reset();
        }
    }
    return names;
}

// A missing or unconvertible value counts as 0, so a mouse step without coordinates is judged as
// the point (0, 0).
std::int64_t whole_or_zero(const Step& step, std::string_view key) {
    const Json* v = json_find(step, key);
    if (v == nullptr) return 0;
    return value_as_int(*v).value_or(0);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

// Good for one run: run() moves the findings out and leaves the block stack as the walk ended. It
// refers to the caller's macros and desktop without copying them, so both must outlive it.
class Checker {
  public:
    // index must be in range, as macros[index] is taken unchecked; run_preflight tests it
    // beforehand.
    Checker(std::span<const Macro> macros, std::size_t index, const PreflightDesktop& desktop)
        : macros_(macros), macro_(macros[index]), desktop_(desktop) {
        const ScreenArea& s = desktop.screen;
        // The bounds may be negative when a monitor lies left of or above the main one: left -1920
        // and width 3840 allow x from -1970 to 1970.
        x_lo_ = s.left - kScreenSlack;
        x_hi_ = s.left + s.width + kScreenSlack;
        y_lo_ = s.top - kScreenSlack;
        y_hi_ = s.top + s.height + kScreenSlack;
    }

    std::vector<PreflightFinding> run() {
        const std::vector<Step>& steps = macro_.steps;
        if (steps.empty()) whole(true, "동작이 하나도 없습니다.");
        const std::optional<BlockStack> open = check_block_pairs(steps);
        // No stack at all and a stack with blocks left in it both count as a mismatch. The walk
        // goes on regardless, so the findings for single steps still appear.
        if (!open || !open->empty()) whole(false, "반복·조건·표 반복 블록의 짝이 맞지 않습니다.");
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            // An empty step is passed over but keeps its index, so later findings point at the
            // right row.
            if (step.is_object() && step.empty()) continue;
            check_step(i, step);
        }
        return std::move(findings_);
    }

  private:
    void whole(bool warning, std::string message) {
        findings_.push_back(PreflightFinding{std::nullopt, std::move(message), warning});
    }
    void at(std::size_t step, bool warning, std::string message) {
        findings_.push_back(PreflightFinding{step, std::move(message), warning});
    }

    // An end closes the innermost block whatever its kind, and is ignored when nothing is open.
    // Bad pairing is already reported by run(), so here it only has to leave the walk intact.
    void track_blocks(std::string_view kind, const Step& step) {
        if (kind == "if_start" || kind == "loop_start") {
            blocks_.push_back(OpenBlock{});
        } else if (kind == "data_start") {
            OpenBlock table{true, {}};
            if (const Json* header = json_find(step, "header"); header != nullptr && header->is_array()) {
                for (const Json& item : *header) {
                    // Cells that are not text, or are blank once trimmed, give no field name.
                    if (!item.is_string()) continue;
                    const std::string_view name = trim_unicode(item.get_ref<const std::string&>());
                    if (!name.empty()) table.fields.emplace_back(name);
                }
            }
            blocks_.push_back(std::move(table));
        } else if ((kind == "if_end" || kind == "loop_end" || kind == "data_end") && !blocks_.empty()) {
            blocks_.pop_back();
        }
    }

    // A kind without a branch here gets no check beyond the block tracking.
    void check_step(std::size_t i, const Step& step) {
        const std::string kind = text_of(step, "type");
        const std::string cond = text_of(step, "cond");
        track_blocks(kind, step);
        if (kind == "text") {
            check_placeholders(i, step);
        } else if (kind == "activate" || (kind == "if_start" && cond == "window")) {
            check_window_title(i, step);
        } else if (kind == "mouse") {
            check_screen_point(i, step);
        } else if (kind == "find_image" || (kind == "if_start" && cond == "image")) {
            check_image(i, step);
        } else if (kind == "call") {
            check_call(i, step);
        } else if (kind == "data_start") {
            if (!value_truthy(json_find(step, "rows"))) at(i, false, "표 반복에 데이터 행이 없습니다.");
        }
    }

    void check_placeholders(std::size_t i, const Step& step) {
        bool in_table = false;
        std::vector<std::string> allowed;
        // The fields of every open table count, not just the innermost one's, and a loop or
        // condition in between does not hide them.
        for (const OpenBlock& block : blocks_) {
            if (!block.table) continue;
            in_table = true;
            allowed.insert(allowed.end(), block.fields.begin(), block.fields.end());
        }
        for (const std::string& name : placeholder_names(text_of(step, "text"))) {
            if (!in_table) {
                at(i, true, "'{" + name + "}' 은 표 반복 블록 안에서만 값이 채워집니다.");
                continue;
            }
            // With the single header "name", {name} and {3} pass and {age} is reported. A column
            // number is accepted without a look at how many columns the table has.
            if (is_column_number(name) || std::ranges::find(allowed, name) != allowed.end()) continue;
            at(i, true,
               "'{" + name + "}' 이 표의 머리글에 없습니다. (머리글: " +
                   (allowed.empty() ? std::string("없음") : join(allowed, ", ")) + ")");
        }
    }

    const std::vector<std::string>& lowered_titles() {
        // The list is kept even when it is empty, so the desktop is asked at most once per check,
        // and not at all for a macro without window titles to look up.
        if (!titles_) {
            std::vector<std::string> lowered;
            if (desktop_.window_titles) {
                for (const std::string& title : desktop_.window_titles()) {
                    lowered.push_back(lower_case_for_search(title));
                }
            }
            titles_ = std::move(lowered);
        }
        return *titles_;
    }

    void check_window_title(std::size_t i, const Step& step) {
        const std::string title = text_of(step, "title");
        // Trimming serves this test alone; the search below uses the title with its outer blanks.
        if (trim_unicode(title).empty()) {
            at(i, false, "창 제목이 비어 있습니다.");
            return;
        }
        // Filled from the table row at run time.
        if (title.find('{') != std::string::npos) return;
        const std::string wanted = lower_case_for_search(title);
        const bool exact = value_truthy(json_find(step, "exact"));
        for (const std::string& open : lowered_titles()) {
            // Both sides were lowered the same way, so an exact match ignores case too. "note"
            // finds a window called "Notepad" unless exact is set, which asks for the whole title.
            if (exact ? open == wanted : open.find(wanted) != std::string::npos) return;
        }
        at(i, true, fmt("지금 열려 있는 창 중에 '{}' 이 없습니다. 실행할 때 떠 있을 예정이면 괜찮습니다.", title));
    }

    void check_screen_point(std::size_t i, const Step& step) {
        // A point tied to a window is no absolute screen position, and a step with here set is not
        // held against the screen either.
        if (!text_of(step, "win").empty() || value_truthy(json_find(step, "here"))) return;
        const std::int64_t x = whole_or_zero(step, "x");
        const std::int64_t y = whole_or_zero(step, "y");
        // On a 1920 × 1080 screen at (0, 0), x = 1970 still passes and x = 1971 is reported.
        if (within(x, x_lo_, x_hi_) && within(y, y_lo_, y_hi_)) return;
        at(i, true, fmt("좌표 ({}, {}) 가 지금 화면 밖입니다. 창 기준 좌표로 저장할 수 있습니다.", x, y));
    }

    void check_image(std::size_t i, const Step& step) {
        // No return here, so a step lacking both its image and its region gets both findings.
        if (text_of(step, "image").empty()) at(i, false, "이미지가 지정되지 않았습니다.");
        const auto region = parse_region(json_find(step, "region"));
        if (!region) {
            at(i, false, "검색 영역이 지정되지 않았습니다.");
            return;
        }
        const std::int64_t left = (*region)[0];
        const std::int64_t top = (*region)[1];
        const std::int64_t right = (*region)[2];
        const std::int64_t bottom = (*region)[3];
        // [100, 100, 107, 300] is 7 wide and is refused. A reversed region has a negative side and
        // fails the same test.
        if (right - left < kMinRegionSide || bottom - top < kMinRegionSide) {
            at(i, false, "검색 영역이 지정되지 않았습니다.");
            return;
        }
        // right and bottom need only the upper limit: the size test has put them at least 8 beyond
        // left and top, which are already within the lower one.
        if (within(left, x_lo_, x_hi_) && within(top, y_lo_, y_hi_) && right <= x_hi_ && bottom <= y_hi_) return;
        at(i, true,
           fmt("검색 영역 [{}, {}, {}, {}] 이 지금 화면({}×{}) 밖입니다.", left, top, right, bottom,
               desktop_.screen.width, desktop_.screen.height));
    }

    void check_call(std::size_t i, const Step& step) {
        const std::string name = text_of(step, "name");
        // The macro's own name is in the list too, so a self-call counts as known and reaches the
        // second branch.
        const bool known = std::ranges::any_of(macros_, [&](const Macro& m) { return m.name == name; });
        if (!known) {
            at(i, false, fmt("호출할 매크로 '{}' 가 없습니다.", name));
        } else if (name == macro_.name) {
            at(i, false, "자기 자신을 호출하고 있습니다 (무한 반복).");
        }
    }

    std::span<const Macro> macros_;
    const Macro& macro_;
    const PreflightDesktop& desktop_;
    std::int64_t x_lo_ = 0, x_hi_ = 0, y_lo_ = 0, y_hi_ = 0;
    // The blocks around the current step, innermost last.
    std::vector<OpenBlock> blocks_;
    // Unset until lowered_titles() first runs; set but empty means that no titles were found.
    std::optional<std::vector<std::string>> titles_;
    std::vector<PreflightFinding> findings_;
};

}  // namespace

// Everything about the screen and windows comes through `desktop`, so this needs neither an engine
// nor a real desktop.
std::vector<PreflightFinding> check_macro(std::span<const Macro> macros, std::size_t index,
                                          const PreflightDesktop& desktop) {
    return Checker(macros, index, desktop).run();
}

// Reads the engine directly, so the caller must hold its lock, as open_view does.
std::vector<PreflightFinding> run_preflight(Engine& engine, std::size_t index) {
    if (index >= engine.macros.size()) {
        // A bad index comes back as an ordinary finding, so the view can show it like the others;
        // such a call is not counted as a use of the check.
        return {PreflightFinding{std::nullopt, "매크로를 선택하세요", false}};
    }
    telemetry_count(UsageFeature::Check);
    LiveDesktop& live = *engine.live;
    const CaptureRect screen = live.virtual_screen();
    // The edges are widened before subtracting, so the sizes are worked out in 64 bits: left -1920
    // and right 1920 give 3840. The title function refers to `live` and is called only while
    // check_macro runs.
    const PreflightDesktop desktop{
        .screen = {screen.left, screen.top, std::int64_t{screen.right} - screen.left,
                   std::int64_t{screen.bottom} - screen.top},
        .window_titles = [&live] { return live.window_titles(); },
    };
    return check_macro(engine.macros, index, desktop);
}

}  // namespace tav::ui
