// WinHTTP under the web services: certificates checked against the system's store,
// redirects never followed by the client, an overall deadline kept by giving every
// blocking call only the time that is left.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/text.h"
#include "core/win_util_win.h"
#include "web/http_client.h"

namespace tav::web {

namespace {

class InternetHandle {
  public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET h) : handle_(h) {}
    InternetHandle(InternetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    InternetHandle& operator=(InternetHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() { reset(); }
    [[nodiscard]] HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset() {
        if (handle_) WinHttpCloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HINTERNET handle_ = nullptr;
};

// The client's error in words a user can act on, with the code for support.
std::string winhttp_error_text(DWORD code) {
    const char* text = nullptr;
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT: text = "응답 시간이 초과되었습니다."; break;
        case ERROR_WINHTTP_NAME_NOT_RESOLVED: text = "서버 이름을 찾을 수 없습니다."; break;
        case ERROR_WINHTTP_CANNOT_CONNECT: text = "서버에 연결할 수 없습니다."; break;
        case ERROR_WINHTTP_CONNECTION_ERROR: text = "연결이 끊어졌습니다."; break;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR: text = "보안 연결의 인증서를 확인하지 못했습니다."; break;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE: text = "서버의 응답이 올바르지 않습니다."; break;
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME: text = "주소가 올바르지 않습니다."; break;
        default: break;
    }
    if (text) return fmt("{} ({})", text, static_cast<unsigned long>(code));
    return system_error_text(code);
}

DWORD remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<DWORD>(std::clamp<long long>(left.count(), 1, 0x7FFFFFFF));
}

bool past(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

class WinHttpReply final : public HttpReply {
  public:
    WinHttpReply(InternetHandle connection, InternetHandle request, int status,
                 std::chrono::steady_clock::time_point deadline)
        : connection_(std::move(connection)), request_(std::move(request)), status_(status), deadline_(deadline) {}

    [[nodiscard]] int status() const override { return status_; }

    [[nodiscard]] std::optional<std::string> header(std::string_view name) const override {
        const std::wstring wide_name = to_wide(name);
        DWORD size = 0;
        WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CUSTOM, wide_name.c_str(), WINHTTP_NO_OUTPUT_BUFFER, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
        std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
        if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CUSTOM, wide_name.c_str(), value.data(), &size,
                                 WINHTTP_NO_HEADER_INDEX)) {
            return std::nullopt;
        }
        value.resize(size / sizeof(wchar_t));
        return from_wide(value);
    }

    std::expected<std::string, std::string> read(std::size_t max) override {
        if (past(deadline_)) return std::unexpected(winhttp_error_text(ERROR_WINHTTP_TIMEOUT));
        const DWORD timeout = remaining_ms(deadline_);
        WinHttpSetOption(request_.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, const_cast<DWORD*>(&timeout), sizeof timeout);
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request_.get(), &available)) {
            return std::unexpected(winhttp_error_text(GetLastError()));
        }
        if (available == 0) return std::string();
        std::string chunk(std::min<std::size_t>(available, max), '\0');
        DWORD got = 0;
        if (!WinHttpReadData(request_.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got)) {
            return std::unexpected(winhttp_error_text(GetLastError()));
        }
        chunk.resize(got);
        if (got == 0) return std::string();
        if (past(deadline_)) return std::unexpected(winhttp_error_text(ERROR_WINHTTP_TIMEOUT));
        return chunk;
    }

  private:
    InternetHandle connection_;
    InternetHandle request_;
    int status_;
    std::chrono::steady_clock::time_point deadline_;
};

class WinHttpClient final : public HttpClient {
  public:
    std::expected<std::unique_ptr<HttpReply>, std::string> send(const HttpRequest& request) override {
        HINTERNET session = this->session();
        if (!session) return std::unexpected(winhttp_error_text(GetLastError()));

        std::wstring url = to_wide(request.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return std::unexpected(winhttp_error_text(GetLastError()));
        const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
        object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (object.empty()) object = L"/";
        const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

        InternetHandle connection(WinHttpConnect(session, host.c_str(), parts.nPort, 0));
        if (!connection) return std::unexpected(winhttp_error_text(GetLastError()));
        const std::wstring method = to_wide(request.method);
        InternetHandle handle(WinHttpOpenRequest(connection.get(), method.c_str(), object.c_str(), nullptr,
                                                 WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                 secure ? WINHTTP_FLAG_SECURE : 0));
        if (!handle) return std::unexpected(winhttp_error_text(GetLastError()));

        // The caller decides about every redirect (the token must not follow one
        // elsewhere): the client hands redirect replies back as they are.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(handle.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        DWORD disable = WINHTTP_DISABLE_REDIRECTS;
        WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof disable);

        std::wstring headers;
        for (const auto& [name, value] : request.headers) headers += to_wide(name) + L": " + to_wide(value) + L"\r\n";
        if (!headers.empty() &&
            !WinHttpAddRequestHeaders(handle.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
            return std::unexpected(winhttp_error_text(GetLastError()));
        }

        if (past(request.deadline)) return std::unexpected(winhttp_error_text(ERROR_WINHTTP_TIMEOUT));
        const int left = static_cast<int>(remaining_ms(request.deadline));
        WinHttpSetTimeouts(handle.get(), left, left, left, left);
        // The wait for the reply's headers has a timeout of its own (90 s unless set), and
        // the send may already wait for them.
        DWORD header_wait = remaining_ms(request.deadline);
        WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &header_wait, sizeof header_wait);
        void* body = request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data());
        const auto length = static_cast<DWORD>(request.body.size());
        if (!WinHttpSendRequest(handle.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, body, length, length, 0)) {
            return std::unexpected(winhttp_error_text(GetLastError()));
        }
        const DWORD timeout = remaining_ms(request.deadline);
        WinHttpSetOption(handle.get(), WINHTTP_OPTION_RECEIVE_TIMEOUT, const_cast<DWORD*>(&timeout), sizeof timeout);
        if (!WinHttpReceiveResponse(handle.get(), nullptr)) return std::unexpected(winhttp_error_text(GetLastError()));
        if (past(request.deadline)) return std::unexpected(winhttp_error_text(ERROR_WINHTTP_TIMEOUT));

        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(handle.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            return std::unexpected(winhttp_error_text(GetLastError()));
        }
        return std::make_unique<WinHttpReply>(std::move(connection), std::move(handle), static_cast<int>(status),
                                              request.deadline);
    }

  private:
    HINTERNET session() {
        const std::lock_guard lock(mutex_);
        if (!session_) {
            // No agent text here: every request names its own User-Agent.
            session_ = InternetHandle(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                                  WINHTTP_NO_PROXY_BYPASS, 0));
        }
        return session_.get();
    }

    std::mutex mutex_;
    InternetHandle session_;
};

}  // namespace

std::shared_ptr<HttpClient> make_system_http_client() {
    return std::make_shared<WinHttpClient>();
}

}  // namespace tav::web
