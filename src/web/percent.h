#pragma once
// Percent-coding of the web services: the URL path of a web-vault item and the decoding
// of the sign-in link's query. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tav::web {

// "/api/vault/" and the item name's UTF-8 bytes, every byte but letters, digits and
// "-._~" written as "%" and two upper-case hex digits.
std::string vault_item_path(std::string_view name);

// "%XX" gives its byte, "+" a blank, everything else itself; the bytes are then read
// as UTF-8 with each invalid sequence replaced by U+FFFD.
std::string percent_decode(std::string_view text);

// The first (raw key, raw value) of the query whose decoded key is "t" and whose value
// is not empty.
std::optional<std::pair<std::string, std::string>> find_link_code(std::string_view query);

}  // namespace tav::web
