#pragma once
// The title rules of the window lookup: which titles count, and how a search
// text matches a title (exact bytes, or a case-insensitive substring under
// the full Unicode lower-case mapping). Pure; any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tav {

// Where a screen point lies in the top-level window under it.
struct WindowAtPoint {
    std::string title;
    std::int32_t dx = 0;  // from the left edge of the window's outer rectangle
    std::int32_t dy = 0;  // from its top edge
    friend bool operator==(const WindowAtPoint&, const WindowAtPoint&) = default;
};

// A window whose title is empty or only white space counts as untitled.
[[nodiscard]] bool is_window_title(std::string_view title);

// Full Unicode lower-case mapping of the whole text (invalid UTF-8 as U+FFFD).
[[nodiscard]] std::string lower_case_for_search(std::string_view text);

// Matches titles against one search text. A text that is empty after trimming
// white space matches nothing: a title emptied by a table row must not pick
// whichever window happens to be in front.
class TitleMatcher {
  public:
    TitleMatcher(std::string_view text, bool exact);
    [[nodiscard]] bool matches(std::string_view title) const;

  private:
    std::string text_;  // lower-cased unless exact
    bool exact_ = false;
    bool never_ = false;
};

// The index of the first matching title (the frontmost window), or none.
[[nodiscard]] std::optional<std::size_t> first_matching_title(std::span<const std::string> titles,
                                                              std::string_view text, bool exact);

}  // namespace tav
