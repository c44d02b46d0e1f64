// The command line a web page can hand the program through a tavrune: link: the
// bytes are the arguments, split at NUL. Whatever they hold, a code that comes out
// passes the code rule, a start with a link keeps that link alone, and the decoded
// query text is valid UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/link_code.h"
#include "core/utf8.h"
#include "fuzz_util.h"
#include "startup/sign_in_link.h"
#include "web/percent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find('\0', start);
        args.emplace_back(bytes.substr(start, end == std::string_view::npos ? bytes.npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    if (const auto code = startup::parse_link_argument(args)) {
        fuzz::expect(link_code_acceptable(*code), "a code from a link passes the code rule");
        fuzz::expect(std::ranges::any_of(args, [](const std::string& a) { return startup::is_link_argument(a); }),
                     "a code comes only from a link argument");
    }
    const std::vector<std::string> kept = startup::arguments_to_act_on(args);
    if (std::ranges::any_of(args, [](const std::string& a) { return startup::is_link_argument(a); })) {
        fuzz::expect(kept.size() == 1 && startup::is_link_argument(kept.front()),
                     "a start with a link keeps the link alone");
    } else {
        fuzz::expect(kept == args, "a start without a link keeps every argument");
    }

    fuzz::expect(utf8_valid(web::percent_decode(bytes)), "decoded text is valid UTF-8");
    if (const auto found = web::find_link_code(bytes)) {
        fuzz::expect(!found->second.empty() && web::percent_decode(found->first) == "t",
                     "the code's key decodes to t and its value is not empty");
    }
    return 0;
}
