/*
 * Parses the body of a listing reply into items and refuses it as a whole when any part has the
 * wrong form. read_listing checks the outer object and hands each array element to read_sync_item,
 * which takes its numbers through vault_whole_number.
 */
#include "sync/listing.h"

#include <cstdint>
#include <utility>

namespace tav::sync {

std::optional<std::int64_t> vault_whole_number(const Json& v) {
    // Unsigned values are tested first because is_number_integer is true for them as well, and
    // they would then miss the range check.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::nullopt;
}

namespace {

std::optional<Item> read_sync_item(const Json& entry) {
    if (!entry.is_object()) return std::nullopt;
    Item item;
    bool has_name = false;
    bool has_rev = false;
    for (const auto& [key, value] : entry.items()) {
        if (key == "name") {
            if (!value.is_string()) return std::nullopt;
            item.name = value.get<std::string>();
            has_name = true;
        } else if (key == "rev") {
            const auto rev = vault_whole_number(value);
            if (!rev) return std::nullopt;
            item.rev = *rev;
            has_rev = true;
        } else if (key == "at" || key == "size") {
            const auto n = vault_whole_number(value);
            if (!n) return std::nullopt;
            (key == "at" ? item.at : item.size) = *n;
        } else if (key == "hash") {
            if (!value.is_string()) return std::nullopt;
            item.hash = value.get<std::string>();
        } else if (key == "deleted") {
            if (!value.is_boolean()) return std::nullopt;
            item.deleted = value.get<bool>();
        }
    }
    // The other keys may be absent and keep their defaults (0, empty, false); unknown keys are
    // ignored.
    if (!has_name || !has_rev) return std::nullopt;
    return item;
}

}  // namespace

std::optional<Listing> read_listing(std::string_view body) {
    // A leading byte-order mark has always been let through.
    if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    const auto value = json_parse_unique_keys(body);
    if (!value || !value->is_object()) return std::nullopt;
    Listing listing;
    const Json* items = json_find(*value, "items");
    // An object without "items" is an empty listing, while "items" of another type is refused.
    if (!items) return listing;
    if (!items->is_array()) return std::nullopt;
    listing.items.reserve(items->size());
    for (const Json& entry : *items) {
        auto item = read_sync_item(entry);
        // One bad entry refuses the whole listing: if it were just dropped, the sync pass would
        // take that item for one the web does not have.
        if (!item) return std::nullopt;
        listing.items.push_back(std::move(*item));
    }
    return listing;
}

}  // namespace tav::sync
