/*
 * Requests the version manifest as a sign of life and, only if that succeeds, hands the start page
 * to the browser; the caller supplies both the network and the browser.
 */
#include "startup/web_first.h"

namespace tav::startup {

namespace {

// Removes every trailing slash, so joining adds exactly one. The view still points into the
// caller's text.
std::string_view without_trailing_slash(std::string_view origin) {
    while (origin.ends_with('/')) origin.remove_suffix(1);
    return origin;
}

}  // namespace

std::string version_manifest_url(std::string_view origin) {
    return std::string(without_trailing_slash(origin)) + "/version.json";
}

std::string start_page_url(std::string_view origin) {
    return std::string(without_trailing_slash(origin)) + "/?from=app";
}

WebFirstOutcome probe_web_first(WebProbe& probe, const ShellOpener& open, std::string_view origin) {
    if (!probe.get_succeeds(version_manifest_url(origin), kWebFirstUserAgent, kWebFirstTimeout)) {
        return WebFirstOutcome::NoAnswer;
    }
    // Only success or failure of the opener counts here; its error text is dropped.
    return open(start_page_url(origin)) ? WebFirstOutcome::Opened : WebFirstOutcome::BrowserFailed;
}

}  // namespace tav::startup
