#pragma once
// "{}" text templates (GCC 12 has no <format>) and small text helpers.
// Pure functions, any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tav {

namespace detail {
inline void append_arg(std::string& out, std::string_view s) { out.append(s); }
inline void append_arg(std::string& out, const std::string& s) { out.append(s); }
inline void append_arg(std::string& out, const char* s) { out.append(s ? s : ""); }
inline void append_arg(std::string& out, char c) { out.push_back(c); }
inline void append_arg(std::string& out, bool b) { out.append(b ? "true" : "false"); }
template <class T>
    requires std::is_integral_v<T>
void append_arg(std::string& out, T v) {
    out.append(std::to_string(v));
}
void append_arg(std::string& out, double v);  // shortest form that reads back exactly

inline void format_from(std::string& out, std::string_view& tpl) { out.append(tpl); tpl = {}; }

template <class A, class... Rest>
void format_from(std::string& out, std::string_view& tpl, const A& a, const Rest&... rest) {
    const auto pos = tpl.find("{}");
    if (pos == std::string_view::npos) {
        out.append(tpl);
        tpl = {};
        return;
    }
    out.append(tpl.substr(0, pos));
    append_arg(out, a);
    tpl.remove_prefix(pos + 2);
    format_from(out, tpl, rest...);
}
}  // namespace detail

// Replaces each "{}" in order with the next argument. Extra placeholders
// stay as they are; extra arguments are ignored.
template <class... Args>
std::string fmt(std::string_view tpl, const Args&... args) {
    std::string out;
    out.reserve(tpl.size() + 16 * sizeof...(Args));
    detail::format_from(out, tpl, args...);
    return out;
}

}  // namespace tav
