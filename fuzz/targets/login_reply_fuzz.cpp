// The sign-in exchange's reply: whatever the body, an account comes out only with
// a token, and a failure text is fit for the user's message box.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/utf8.h"
#include "fuzz_util.h"
#include "web/login_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tav;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto account = web::read_login_reply(body);
    if (!account) {
        fuzz::expect(!account.error().empty(), "a failure says why");
        fuzz::check_printable(account.error());
        return 0;
    }
    fuzz::expect(!account->token.empty(), "an account has a token");
    fuzz::expect(utf8_valid(account->token) && utf8_valid(account->email), "the account's texts are UTF-8");
    fuzz::expect(body.find("true") != std::string_view::npos, "an account needs \"ok\": true");
    return 0;
}
