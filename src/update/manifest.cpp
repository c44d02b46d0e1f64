#include "update/manifest.h"

#include <set>
#include <string>

#include "core/json.h"

namespace tav::update {

std::array<std::uint64_t, 3> parse_version_triple(std::string_view version) {
    std::array<std::uint64_t, 3> triple{0, 0, 0};
    std::size_t part = 0;
    for (const char c : version) {
        if (c == '.') {
            if (++part == triple.size()) break;
            continue;
        }
        if (c < '0' || c > '9') continue;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        std::uint64_t& n = triple[part];
        constexpr std::uint64_t kMax = UINT64_MAX;
        n = n > (kMax - digit) / 10 ? kMax : n * 10 + digit;
    }
    return triple;
}

bool version_text_ok(std::string_view version) {
    if (version.empty() || version.size() > 64) return false;
    for (const char c : version) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<UpdateInfo> parse_manifest(std::string_view body) {
    // A member given twice makes the manifest unreadable, so keys are watched while
    // parsing: the parsed object keeps only one of them.
    bool duplicate = false;
    std::set<std::string> keys;
    Json document;
    try {
        document = Json::parse(
            body,
            [&](int d, Json::parse_event_t event, Json& parsed) {
                if (event == Json::parse_event_t::key && d == 1 && !keys.insert(parsed.get<std::string>()).second) {
                    duplicate = true;
                }
                return true;
            },
            true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (duplicate || !document.is_object()) return std::nullopt;
    UpdateInfo info;
    struct Member {
        std::string_view key;
        std::string* target;
        bool required;
    };
    for (const Member& m : {Member{"version", &info.version, true}, Member{"url", &info.url, true},
                            Member{"sha256", &info.sha256, false}, Member{"notes", &info.notes, false}}) {
        const Json* value = json_find(document, m.key);
        if (!value) {
            if (m.required) return std::nullopt;
            continue;
        }
        if (!value->is_string()) return std::nullopt;
        *m.target = value->get<std::string>();
    }
    return info;
}

}  // namespace tav::update
