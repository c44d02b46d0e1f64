#pragma once
// The web-first start: a start without arguments first asks whether the web service
// answers and, when it does, sends the user to its start page in the browser instead
// of opening a window. Main thread, first instance only.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tav::startup {

inline constexpr std::chrono::seconds kWebFirstTimeout{3};
inline constexpr std::string_view kWebFirstUserAgent = "tavrune";

enum class WebFirstOutcome {
    Opened,         // the start page is open in the browser: this process ends
    BrowserFailed,  // the service answered, the browser did not open: check for updates
    NoAnswer,       // the service is unreachable: no update check
};

// The one GET of the probe: true when a success status (2xx) came within the
// deadline. Redirects are not followed and the body is not read.
class WebProbe {
  public:
    virtual ~WebProbe() = default;
    virtual bool get_succeeds(std::string_view url, std::string_view user_agent,
                              std::chrono::milliseconds deadline) = 0;
};

using ShellOpener = std::function<Result<void>(std::string_view target)>;

// "version.json" and the start page "/?from=app" under the origin.
std::string version_manifest_url(std::string_view origin);
std::string start_page_url(std::string_view origin);

WebFirstOutcome probe_web_first(WebProbe& probe, const ShellOpener& open, std::string_view origin);

// With WinHTTP, the shell and the program's web origin (Windows only).
WebFirstOutcome probe_web_first();

}  // namespace tav::startup
