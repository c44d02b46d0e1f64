#pragma once
// The few file-system calls the storage code needs, with the operating system's
// own error text (Win32 wide calls on Windows, POSIX elsewhere). Any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tav::tvr {

// One failed system call: the numeric code, the system's text and the two
// conditions callers act on.
struct SysError {
    std::uint32_t code = 0;
    bool already_exists = false;
    bool not_found = false;
    std::string text;  // the system's own wording, with its code

    // The system text for the user; what failed and where for the log.
    [[nodiscard]] Error to_error(std::string_view what, const std::filesystem::path& path) const;
};

template <class T>
using SysResult = std::expected<T, SysError>;

enum class EntryKind { regular, directory, other };  // other: links, reparse points, devices

// The entry itself, not what a link points to.
SysResult<EntryKind> entry_kind(const std::filesystem::path& path);

SysResult<std::string> read_whole_file(const std::filesystem::path& path);

// Opens for appending (creating when missing, full sharing), writes, closes.
SysResult<void> append_to_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `to` by `from` in one rename.
SysResult<void> rename_replace(const std::filesystem::path& from, const std::filesystem::path& to);

std::uint32_t current_process_id();

// The steps of an atomic write, one open file at a time; a seam so the
// failure paths can be driven in tests.
class AtomicFileOps {
  public:
    virtual ~AtomicFileOps() = default;
    // Fails with already_exists set when the name is taken.
    virtual SysResult<void> create_new(const std::filesystem::path& path) = 0;
    virtual SysResult<void> write_all(std::string_view bytes) = 0;
    virtual SysResult<void> flush_to_disk() = 0;
    virtual void close() = 0;
    virtual SysResult<void> rename_replace(const std::filesystem::path& from,
                                           const std::filesystem::path& to) = 0;
    virtual void remove_quietly(const std::filesystem::path& path) = 0;
    virtual std::uint32_t process_id() = 0;
};

std::unique_ptr<AtomicFileOps> make_platform_file_ops();

}  // namespace tav::tvr
