/*
 * Sends one GET through WinHTTP on a worker thread and tells whether a 2xx status came before the
 * deadline. The caller splits the address, starts the worker and waits on a future; the worker
 * opens the handles, makes the blocking calls and fulfils the promise. After the deadline the
 * caller leaves and the worker finishes alone. Failures such as a malformed address or a thread
 * that did not start come out as plain false.
 */
#include "startup/web_probe_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <future>
#include <memory>
#include <string>

#include "core/thread.h"
#include "core/win_util_win.h"

namespace tav::startup {

namespace {

// The request's handles, closed by the worker when it is done with them.
struct RequestHandles {
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    RequestHandles() = default;
    // A copy would close the same handles a second time.
    RequestHandles(const RequestHandles&) = delete;
    RequestHandles& operator=(const RequestHandles&) = delete;
    ~RequestHandles() {
        // Children are closed before their parents. Null marks a handle that was not opened, so an
        // early return at any stage cleans up correctly.
        for (HINTERNET h : {request, connection, session}) {
            if (h != nullptr) WinHttpCloseHandle(h);
        }
    }
};

// Owns copies of the parts, so it can travel to the worker after the source string is gone. The
// path includes the query.
struct CrackedUrl {
    std::wstring host;
    std::wstring path;
    INTERNET_PORT port = 0;
    bool secure = false;
};

bool crack(const std::wstring& url, CrackedUrl& out) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    // A length of -1 with a null pointer asks for a pointer into the source string instead of a
    // copy into a buffer. Parts left at zero are not reported.
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    // The pointers lead into the full address and have no terminator of their own, so the lengths
    // must be used.
    out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    // The query arrives separately and is joined on again: "/a" and "?b=1" become "/a?b=1".
    if (parts.lpszExtraInfo != nullptr) out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out.path.empty()) out.path = L"/";
    // When the address names no port, this is the scheme's default, such as 443 for https.
    out.port = parts.nPort;
    out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

bool run_request(const CrackedUrl& url, const std::wstring& agent, int timeout_ms) {
    RequestHandles h;
    h.session = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    if (h.session == nullptr) return false;
    // Resolving, connecting, sending and receiving each get the full time: at 3000 ms the four can
    // add up to 12 seconds, far beyond the caller's deadline.
    WinHttpSetTimeouts(h.session, timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    h.connection = WinHttpConnect(h.session, url.host.c_str(), url.port, 0);
    if (h.connection == nullptr) return false;
    h.request = WinHttpOpenRequest(h.connection, L"GET", url.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, url.secure ? WINHTTP_FLAG_SECURE : 0);
    if (h.request == nullptr) return false;
    // The option is passed by address, hence the variable. With redirects off, a 302 is judged as
    // it is and counts as failure.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(h.request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
    if (!WinHttpSendRequest(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
        return false;
    }
    if (!WinHttpReceiveResponse(h.request, nullptr)) return false;
    DWORD status = 0;
    DWORD size = sizeof(status);
    // The number flag makes WinHTTP write a DWORD instead of text, and size must hold the buffer's
    // size on entry.
    if (!WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
        return false;
    }
    return status >= 200 && status < 300;
}

class WinHttpProbe final : public WebProbe {
  public:
    bool get_succeeds(std::string_view url, std::string_view user_agent,
                      std::chrono::milliseconds deadline) override {
        CrackedUrl cracked;
        if (!crack(to_wide(url), cracked)) return false;
        const auto timeout_ms = static_cast<int>(deadline.count());
        // Shared with the worker, so a late answer still has somewhere to go after the caller has
        // left. A future taken from a promise also does not block when destroyed, unlike one from
        // std::async.
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> answered = answer->get_future();
        // Let go at once: WinHTTP's per-phase time-outs do not bound the whole request,
        // and a handle closed under a blocked call can hold the closer as long. The
        // worker owns everything it touches and ends by itself; start-up never waits
        // past the deadline for it.
        const auto started = system_thread_starter().start(
            "", [cracked, agent = to_wide(user_agent), timeout_ms, answer]() mutable noexcept {
                bool ok = false;
                // The lambda is noexcept, so an escaping exception would end the process. Caught
                // here, it becomes a false answer that wakes the caller at once.
                try {
                    ok = run_request(cracked, agent, timeout_ms);
                } catch (...) {
                    ok = false;
                }
                answer->set_value(ok);
            });
        // With no worker nobody would fulfil the promise, and the wait below would use up the
        // whole deadline for nothing.
        if (!started) return false;
        // The order matters: get() blocks until there is a value, so it is called only once the
        // future is ready.
        return answered.wait_for(deadline) == std::future_status::ready && answered.get();
    }
};

}  // namespace

std::unique_ptr<WebProbe> make_winhttp_probe() {
    return std::make_unique<WinHttpProbe>();
}

}  // namespace tav::startup
