// POSIX side of the file calls, for the native build (the Windows build uses
// file_ops_win.cpp).
#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tvr/file_ops.h"

namespace tav::tvr {

namespace {

// ENOTDIR counts as not found because a parent that is not a directory means the entry cannot
// exist.
SysError errno_error(int err) {
    SysError e;
    e.code = static_cast<std::uint32_t>(err);
    e.already_exists = err == EEXIST;
    e.not_found = err == ENOENT || err == ENOTDIR;
    e.text = std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
    return e;
}

// Reads errno, so it must run before any other call that could overwrite it.
std::unexpected<SysError> last_error() {
    return std::unexpected(errno_error(errno));
}

// write() may accept fewer bytes than offered: if 4 of 10 go through, the next pass offers the
// remaining 6. A failure can leave a leading part written, and empty input succeeds without a
// system call.
SysResult<void> write_fd(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

class PosixFileOps final : public AtomicFileOps {
  public:
    ~PosixFileOps() override { close(); }

    SysResult<void> create_new(const std::filesystem::path& path) override {
        // O_EXCL refuses an existing name with EEXIST, which becomes already_exists. The
        // descriptor is overwritten, so close() must come before another create_new().
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) return last_error();
        return {};
    }
    SysResult<void> write_all(std::string_view bytes) override { return write_fd(fd_, bytes); }
    SysResult<void> flush_to_disk() override {
        if (::fsync(fd_) != 0) return last_error();
        return {};
    }
    void close() override {
        if (fd_ >= 0) ::close(fd_);
        // Resetting to -1 makes a repeated close(), including the destructor's, do nothing instead
        // of closing a reused descriptor number.
        fd_ = -1;
    }
    SysResult<void> rename_replace(const std::filesystem::path& from,
                                   const std::filesystem::path& to) override {
        // The namespace qualifier selects the free function; without it the member would call
        // itself.
        return tvr::rename_replace(from, to);
    }
    void remove_quietly(const std::filesystem::path& path) override { ::unlink(path.c_str()); }
    std::uint32_t process_id() override { return current_process_id(); }

  private:
    int fd_ = -1;
};

}  // namespace

SysResult<EntryKind> entry_kind(const std::filesystem::path& path) {
    struct stat st {};
    // lstat does not follow symbolic links, so a link to a regular file is reported as other.
    if (::lstat(path.c_str(), &st) != 0) return last_error();
    if (S_ISREG(st.st_mode)) return EntryKind::regular;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    return EntryKind::other;
}

SysResult<std::string> read_whole_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            // errno is saved first because close() may change it.
            const int err = errno;
            ::close(fd);
            return std::unexpected(errno_error(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

SysResult<void> append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_APPEND places each write at the current end of the file, even when others are appending
    // too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    auto written = write_fd(fd, bytes);
    ::close(fd);
    // Any error was captured inside write_fd, so the close in between cannot alter it.
    return written;
}

SysResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::unique_ptr<AtomicFileOps> make_platform_file_ops() {
    return std::make_unique<PosixFileOps>();
}

}  // namespace tav::tvr

#endif
