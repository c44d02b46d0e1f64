/*
 * Classifies characters and maps their case by binary search in sorted tables that the include
 * below supplies. Range tables go through in_ranges, mapping tables through append_mapped, which
 * writes UTF-8 straight into the caller's string. The whole-text and one-to-one functions are
 * built on that append step.
 */
#include "core/unicode_case.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "core/utf8.h"

namespace tav {

namespace {

struct CodeRange {
    char32_t first;
    char32_t last;
};

struct CaseMapping {
    char32_t from;
    std::uint8_t count;
    char32_t to[3];
};

#include "core/unicode_case_tables.inc"

bool in_ranges(std::span<const CodeRange> ranges, char32_t cp) {
    // Finds the first range that starts after cp, so the one before it is the only candidate. This
    // holds only while the ranges are sorted and do not overlap.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                               [](char32_t c, const CodeRange& r) { return c < r.first; });
    if (it == ranges.begin()) return false;
    --it;
    return cp <= it->last;
}

void append_mapped(std::span<const CaseMapping> table, std::string& out, char32_t cp) {
    auto it = std::lower_bound(table.begin(), table.end(), cp,
                               [](const CaseMapping& m, char32_t c) { return m.from < c; });
    // A character without an entry maps to itself, so a table needs only the characters that
    // change.
    if (it == table.end() || it->from != cp) {
        utf8_append(out, cp);
        return;
    }
    for (std::uint8_t i = 0; i < it->count; ++i) utf8_append(out, it->to[i]);
}

}  // namespace

bool is_alphabetic(char32_t cp) {
    return in_ranges(kAlphabetic, cp);
}

bool is_cased_letter(char32_t cp) {
    return in_ranges(kCasedLetter, cp);
}

void append_upper_case(std::string& out, char32_t cp) {
    append_mapped(kUpper, out, cp);
}

void append_lower_case(std::string& out, char32_t cp) {
    append_mapped(kLower, out, cp);
}

std::string to_upper_case(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const auto cp = utf8_next(utf8, pos);
        append_upper_case(out, cp.value_or(U'\uFFFD'));
    }
    return out;
}

char32_t simple_upper_case(char32_t cp) {
    std::string mapped;
    append_upper_case(mapped, cp);
    std::size_t pos = 0;
    const std::optional<char32_t> first = utf8_next(mapped, pos);
    // For U+00DF the mapped text is "SS" and pos stops at 1 of 2, so cp itself is returned.
    return first && pos == mapped.size() ? *first : cp;
}

}  // namespace tav
