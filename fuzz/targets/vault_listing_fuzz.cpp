// The vault listing the sync pass reads from the web service: whatever the body,
// a listing comes out only with names that are valid UTF-8, and a listing written
// back as JSON reads back to the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "core/utf8.h"
#include "fuzz_util.h"
#include "sync/listing.h"

namespace {

bool same_items(const tav::sync::Listing& a, const tav::sync::Listing& b) {
    if (a.items.size() != b.items.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i) {
        const auto& x = a.items[i];
        const auto& y = b.items[i];
        if (x.name != y.name || x.rev != y.rev || x.at != y.at || x.hash != y.hash || x.size != y.size ||
            x.deleted != y.deleted)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto listing = sync::read_listing(body);
    if (!listing) return 0;
    fuzz::expect(listing->items.size() <= size / 16, "every entry takes at least its name and revision");
    Json items = Json::array();
    for (const auto& item : listing->items) {
        fuzz::expect(utf8_valid(item.name) && utf8_valid(item.hash), "names and hashes are valid UTF-8");
        items.push_back(Json{{"name", item.name},
                             {"rev", item.rev},
                             {"at", item.at},
                             {"hash", item.hash},
                             {"size", item.size},
                             {"deleted", item.deleted}});
    }
    const auto again = sync::read_listing(json_write(Json{{"items", std::move(items)}}));
    fuzz::expect(again && same_items(*listing, *again), "a listing written back reads back the same");
    return 0;
}
