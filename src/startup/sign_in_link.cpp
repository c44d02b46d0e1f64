/*
 * Recognises tavrune: links among the command-line arguments and takes the code out of them.
 * Arguments are cleaned before their scheme is compared, so arguments_to_act_on and
 * parse_link_argument agree on what a link is. Start-up first reduces the arguments to those
 * allowed beside a link, then looks for the code in what remains.
 */
#include "startup/sign_in_link.h"

#include <algorithm>
#include <iterator>

#include "core/link_code.h"
#include "startup/start_values.h"
#include "web/percent.h"

namespace tav::startup {

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Leading spaces and control characters go, and tabs and line breaks anywhere, as a
// browser cleans a typed address.
std::string clean_argument(std::string_view arg) {
    std::size_t start = 0;
    while (start < arg.size() && static_cast<unsigned char>(arg[start]) <= 0x20) ++start;
    std::string out;
    for (char c : arg.substr(start)) {
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    }
    return out;
}

// The text after "tavrune:" of a cleaned argument, or none for another scheme.
std::optional<std::string_view> after_scheme(std::string_view cleaned) {
    const auto colon = cleaned.find(':');
    if (colon == std::string_view::npos || !equals_ascii_nocase(cleaned.substr(0, colon), "tavrune")) {
        return std::nullopt;
    }
    return cleaned.substr(colon + 1);
}

std::string_view drop_leading_slashes(std::string_view s) {
    while (s.starts_with('/')) s.remove_prefix(1);
    return s;
}

std::optional<std::string> code_of(std::string_view arg) {
    // Kept in a local because rest, path, query and name are views into it and must not outlive
    // it.
    const std::string cleaned = clean_argument(arg);
    const auto rest_opt = after_scheme(cleaned);
    if (!rest_opt) return std::nullopt;
    std::string_view rest = *rest_opt;
    // The fragment goes before the query is looked for, so a '?' behind a '#' does not count;
    // without a '#' the whole text stays.
    rest = rest.substr(0, rest.find('#'));
    const auto question = rest.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    const std::string_view path = rest.substr(0, question);
    const std::string_view query = rest.substr(question + 1);

    std::string_view name;
    // The name may stand in the authority or in the path: "//link/x" gives "link" from the
    // authority, while "///link" has an empty authority and gives "link" from what follows the
    // slashes.
    if (path.starts_with("//")) {
        const std::string_view authority = path.substr(2);
        const auto slash = authority.find('/');
        name = authority.substr(0, slash);
        if (name.empty())
            name = slash == std::string_view::npos ? "" : drop_leading_slashes(authority.substr(slash));
    } else {
        name = drop_leading_slashes(path);
    }
    if (!equals_ascii_nocase(name, "link")) return std::nullopt;
    auto raw = web::find_link_code(query);
    if (!raw) return std::nullopt;
    return web::percent_decode(raw->second);
}

}  // namespace

bool is_link_argument(std::string_view arg) {
    return after_scheme(clean_argument(arg)).has_value();
}

std::optional<std::string> parse_link_argument(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        auto code = code_of(arg);
        if (!code) continue;
        // The first code found decides: an unacceptable one ends the search, and later arguments
        // are not tried.
        if (!link_code_acceptable(*code)) return std::nullopt;
        return code;
    }
    return std::nullopt;
}

std::vector<std::string> arguments_to_act_on(const std::vector<std::string>& args) {
    const auto link = std::ranges::find_if(args, [](const std::string& a) { return is_link_argument(a); });
    if (link == args.end()) return args;
    // Beside a link only what a relaunch by this program adds is kept: the wait for the
    // process that relaunched it, and the skipped update check.
    std::vector<std::string> kept;
    for (auto it = args.begin(); it != args.end(); ++it) {
        // The link is matched by position, so a second link is dropped even when its text is the
        // same.
        if (it == link || *it == kSkipUpdateFlag) {
            kept.push_back(*it);
        } else if (*it == kWaitPidFlag) {
            kept.push_back(*it);
            // A link right after the flag is not swallowed as its value; the next turn meets it as
            // a link. Beside a link, "--wait-pid 12 --tray" keeps the flag and 12 and drops
            // "--tray".
            if (std::next(it) != args.end() && !is_link_argument(*std::next(it))) kept.push_back(*++it);
        }
    }
    return kept;
}

}  // namespace tav::startup
