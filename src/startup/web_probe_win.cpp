#include "startup/web_probe_win.h"

#include <windows.h>
// After windows.h, which it needs.
#include <winhttp.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "core/win_util_win.h"

namespace tav::startup {

namespace {

// The request's handles, reachable by the waiting thread so that it can cancel a
// request past its deadline (closing a handle ends the call blocked on it).
struct RequestHandles {
    std::mutex mutex;
    bool cancelled = false;
    HINTERNET session = nullptr;
    HINTERNET connection = nullptr;
    HINTERNET request = nullptr;

    // Stores a new handle unless the wait is over; false (and the handle closed) then.
    bool keep(HINTERNET handle, HINTERNET RequestHandles::*slot) {
        const std::lock_guard lock(mutex);
        if (cancelled || handle == nullptr) {
            if (handle != nullptr) WinHttpCloseHandle(handle);
            return false;
        }
        this->*slot = handle;
        return true;
    }
    void close_all() {
        const std::lock_guard lock(mutex);
        cancelled = true;
        for (HINTERNET* h : {&request, &connection, &session}) {
            if (*h != nullptr) WinHttpCloseHandle(*h);
            *h = nullptr;
        }
    }
    HINTERNET get(HINTERNET RequestHandles::*slot) {
        const std::lock_guard lock(mutex);
        return this->*slot;
    }
};

struct CrackedUrl {
    std::wstring host;
    std::wstring path;
    INTERNET_PORT port = 0;
    bool secure = false;
};

bool crack(const std::wstring& url, CrackedUrl& out) {
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = static_cast<DWORD>(-1);
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return false;
    out.host.assign(parts.lpszHostName, parts.dwHostNameLength);
    out.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    if (parts.lpszExtraInfo != nullptr) out.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (out.path.empty()) out.path = L"/";
    out.port = parts.nPort;
    out.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return true;
}

bool run_request(RequestHandles& handles, const CrackedUrl& url, const std::wstring& agent, int timeout_ms) {
    if (!handles.keep(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0),
                      &RequestHandles::session)) {
        return false;
    }
    WinHttpSetTimeouts(handles.get(&RequestHandles::session), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
    if (!handles.keep(WinHttpConnect(handles.get(&RequestHandles::session), url.host.c_str(), url.port, 0),
                      &RequestHandles::connection)) {
        return false;
    }
    if (!handles.keep(WinHttpOpenRequest(handles.get(&RequestHandles::connection), L"GET", url.path.c_str(),
                                         nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                         url.secure ? WINHTTP_FLAG_SECURE : 0),
                      &RequestHandles::request)) {
        return false;
    }
    HINTERNET request = handles.get(&RequestHandles::request);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof(never));
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
        return false;
    if (!WinHttpReceiveResponse(request, nullptr)) return false;
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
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
        const std::wstring agent = to_wide(user_agent);
        const int timeout_ms = static_cast<int>(deadline.count());
        RequestHandles handles;
        std::promise<bool> answer;
        std::future<bool> answered = answer.get_future();
        std::jthread worker([&] {
            bool ok = false;
            try {
                ok = run_request(handles, cracked, agent, timeout_ms);
            } catch (...) {
                ok = false;
            }
            answer.set_value(ok);
        });
        const bool in_time = answered.wait_for(deadline) == std::future_status::ready;
        const bool ok = in_time && answered.get();
        // Past the deadline this ends the blocked call; the worker is joined when it
        // has noticed.
        handles.close_all();
        return ok;
    }
};

}  // namespace

std::unique_ptr<WebProbe> make_winhttp_probe() {
    return std::make_unique<WinHttpProbe>();
}

}  // namespace tav::startup
