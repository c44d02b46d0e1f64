// Win32 side of the file calls: wide paths throughout so Korean names work,
// and FormatMessageW for the system's own (localised) error text.
#include <windows.h>

#include <iterator>
#include <utility>

#include "tvr/file_ops.h"

namespace tav::tvr {

namespace {

// Converts in two passes, the first measuring and the second filling. `len` counts wide characters
// without a terminator, so the result carries none either.
std::string to_utf8(const wchar_t* w, int len) {
    if (len <= 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, len, out.data(), n, nullptr, nullptr);
    return out;
}

// Builds the message from the system's text with its trailing line break removed: code 5 with
// "Access is denied.\r\n" becomes "Access is denied. (os error 5)". A code without system text
// falls back to a generic wording but keeps its number.
SysError win_error(DWORD code) {
    SysError e;
    e.code = code;
    e.already_exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    e.not_found = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    wchar_t* buf = nullptr;
    // With ALLOCATE_BUFFER the function stores a pointer to its own buffer, hence the cast and the
    // LocalFree below. IGNORE_INSERTS is needed because some system messages contain placeholders
    // and no arguments are passed.
    const DWORD len = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string text = len > 0 ? to_utf8(buf, static_cast<int>(len)) : std::string{};
    if (buf != nullptr) LocalFree(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "Windows error";
    e.text = text + " (os error " + std::to_string(code) + ")";
    return e;
}

// Must directly follow the failed call, since later Win32 calls can replace the thread's last
// error.
std::unexpected<SysError> last_error() {
    return std::unexpected(win_error(GetLastError()));
}

// Sole owner of a file handle. The empty state is INVALID_HANDLE_VALUE rather than null, matching
// what CreateFileW returns on failure, so a failed open can be wrapped directly and tested with
// valid().
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(HANDLE h) : h_(h) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
    FileHandle& operator=(FileHandle&& o) noexcept {
        // Without this check a self-move would close the handle it is meant to keep.
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, INVALID_HANDLE_VALUE);
        }
        return *this;
    }
    ~FileHandle() { reset(); }

    void reset() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    [[nodiscard]] bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    [[nodiscard]] HANDLE get() const { return h_; }

  private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// WriteFile takes a 32-bit length, so the data goes out in pieces of at most 1 GiB: 2.5 GiB takes
// writes of 1, 1 and 0.5 GiB if each is accepted whole.
SysResult<void> write_handle(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr)) return last_error();
        // A successful write of zero bytes makes no progress and would repeat forever, so it is
        // treated as a write fault.
        if (written == 0) return std::unexpected(win_error(ERROR_WRITE_FAULT));
        bytes.remove_prefix(written);
    }
    return {};
}

class WinFileOps final : public AtomicFileOps {
  public:
    SysResult<void> create_new(const std::filesystem::path& path) override {
        // When file_ is empty and the open fails, neither the move nor the temporary's destructor
        // closes anything, so the last error is still the one from CreateFileW on the next line.
        file_ = FileHandle(CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_.valid()) return last_error();
        return {};
    }
    SysResult<void> write_all(std::string_view bytes) override { return write_handle(file_.get(), bytes); }
    SysResult<void> flush_to_disk() override {
        if (!FlushFileBuffers(file_.get())) return last_error();
        return {};
    }
    void close() override { file_.reset(); }
    SysResult<void> rename_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to) override {
        // Qualified to reach the free function with its retries; unqualified, the member would
        // call itself.
        return tvr::rename_replace(from, to);
    }
    void remove_quietly(const std::filesystem::path& path) override { DeleteFileW(path.c_str()); }
    std::uint32_t process_id() override { return current_process_id(); }

  private:
    FileHandle file_;
};

}  // namespace

SysResult<EntryKind> entry_kind(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return last_error();
    // Tested before the directory bit because a junction carries both attributes and would
    // otherwise be reported as a directory.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Only name surrogates (symbolic links, junctions) stand for another
        // entry; other reparse points (cloud placeholders, dedup) are files.
        WIN32_FIND_DATAW find{};
        // The attribute query does not give the reparse tag; the find data does, in dwReserved0,
        // when the entry is a reparse point.
        HANDLE h = FindFirstFileW(path.c_str(), &find);
        if (h == INVALID_HANDLE_VALUE) return last_error();
        FindClose(h);
        if (IsReparseTagNameSurrogate(find.dwReserved0)) return EntryKind::other;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return EntryKind::other;
    return EntryKind::regular;
}

SysResult<std::string> read_whole_file(const std::filesystem::path& path) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    std::string out;
    char buf[65536];
    for (;;) {
        DWORD got = 0;
        // The error is read while building the return value, before `file` is destroyed and its
        // handle closed.
        if (!ReadFile(file.get(), buf, sizeof buf, &got, nullptr)) return last_error();
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}

SysResult<void> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // FILE_APPEND_DATA without general write access makes writes land at the end of the file.
    // OPEN_ALWAYS can set a last error even on success, so only the handle tells whether the open
    // worked.
    FileHandle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, share_all, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    return write_handle(file.get(), bytes);
}

SysResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // A replace is refused while anyone else has the target open without delete
    // sharing, which includes a second writer's replace of the same target and
    // virus scanners glancing at the new file. Such holds are brief: retry a few
    // times (about a third of a second in all) before giving up.
    constexpr DWORD waits_ms[] = {1, 2, 5, 10, 20, 40, 60, 80, 100};
    // Nine waits allow ten attempts: the failure at attempt 9 finds no wait left and is returned.
    // The waits add up to 318 ms, during which the calling thread is blocked.
    for (std::size_t attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
        const DWORD code = GetLastError();
        const bool held =
            code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
        // Errors other than the three that a temporary hold can cause are returned at once, since
        // waiting would not cure them.
        if (!held || attempt == std::size(waits_ms)) return std::unexpected(win_error(code));
        Sleep(waits_ms[attempt]);
    }
}

std::uint32_t current_process_id() {
    return GetCurrentProcessId();
}

std::unique_ptr<AtomicFileOps> make_platform_file_ops() {
    return std::make_unique<WinFileOps>();
}

}  // namespace tav::tvr
