#pragma once
// What the workbook's reader and its cell and range logic share: the size of a
// sheet and the whitespace of XML text. Pure; any thread.
#include <cstdint>
#include <string_view>

namespace tav::table {

inline constexpr std::uint32_t max_rows = 1048576;
inline constexpr std::uint32_t max_columns = 16384;

inline std::string_view trim(std::string_view s) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace tav::table
