#pragma once
// The vault listing as the web service sends it, read into its entries. Pure:
// no requests and no files, so any thread may call it and it can be fed any
// bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace tav::sync {

// One entry of the vault listing.
struct Item {
    std::string name;
    std::int64_t rev = 0;
    std::int64_t at = 0;
    std::string hash;
    std::int64_t size = 0;
    bool deleted = false;
};

struct Listing {
    std::vector<Item> items;
};

// A JSON whole number within the signed 64-bit range, as revisions, times and sizes
// of the vault are written; none for any other value.
std::optional<std::int64_t> vault_whole_number(const Json& v);

// The listing reply; none when it is not a listing (a key twice in any object, a
// missing "name" or "rev", a value of the wrong type, anything but white space after
// the value, nesting or size past what the JSON reader takes).
std::optional<Listing> read_listing(std::string_view body);

}  // namespace tav::sync
