/*
 * Decides which window title a search text selects. TitleMatcher prepares the text once, and
 * first_matching_title then tries the titles in the order given, so the caller's order settles
 * ties.
 */
#include "wins/window_lookup.h"

#include "core/unicode_case.h"
#include "core/utf8.h"

namespace tav {

bool is_window_title(std::string_view title) {
    return !trim_unicode(title).empty();
}

std::string lower_case_for_search(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto cp = utf8_next(text, pos);
        append_lower_case(out, cp ? *cp : U'\uFFFD');
    }
    return out;
}

// never_ is taken from the trimmed text, but text_ keeps its outer blanks, and they count in the
// match. Without never_, a search for " " would find any title containing a blank.
TitleMatcher::TitleMatcher(std::string_view text, bool exact)
    : text_(exact ? std::string(text) : lower_case_for_search(text)),
      exact_(exact),
      never_(trim_unicode(text).empty()) {}

bool TitleMatcher::matches(std::string_view title) const {
    if (never_ || !is_window_title(title)) return false;
    if (exact_) return title == text_;
    // Both sides must go through the same mapping, or the substring search would miss letters that
    // differ only in case.
    return lower_case_for_search(title).find(text_) != std::string::npos;
}

std::optional<std::size_t> first_matching_title(std::span<const std::string> titles, std::string_view text,
                                                bool exact) {
    const TitleMatcher matcher(text, exact);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (matcher.matches(titles[i])) return i;
    }
    return std::nullopt;
}

}  // namespace tav
