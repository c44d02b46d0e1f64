// The origin this executable talks to. The product's is fixed; a loopback build (for the
// tests' stand-in service) takes its port from TAVRUNE_TEST_WEB_PORT, or the whole
// origin from TAVRUNE_TEST_WEB_ORIGIN, so that several stand-ins can run at once.
#include <cstdlib>
#include <string>

#include "core/web_origin.h"

namespace tav {

#ifdef TAV_LOOPBACK_ORIGIN
std::string_view site_origin() {
    static const std::string origin = [] {
        // A whole origin for stand-ins that speak plain HTTP, else https on a port.
        if (const char* given = std::getenv("TAVRUNE_TEST_WEB_ORIGIN"); given && *given) {
            std::string text = given;
            while (text.ends_with('/')) text.pop_back();
            return text;
        }
        const char* port = std::getenv("TAVRUNE_TEST_WEB_PORT");
        std::string digits = port ? port : "";
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) {
            digits = "47443";
        }
        return "https://127.0.0.1:" + digits;
    }();
    return origin;
}
#else
std::string_view site_origin() {
    return "https://tavrune.com";
}
#endif

}  // namespace tav
