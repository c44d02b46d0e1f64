#pragma once
// A whole file mapped read-only into memory. Its pages come from the system's file cache
// as they are first read, many at a time, where reading the file would first fault in a
// fresh buffer of the same size page by page; for files of megabytes read once at start
// that is most of the cost. The bytes stay valid while the object lives.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tav {

class MappedFile {
  public:
    // None when the file is missing, unreadable, empty or larger than `max_bytes`.
    static std::optional<MappedFile> open(const std::filesystem::path& path, std::size_t max_bytes);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    [[nodiscard]] std::string_view bytes() const { return {data_, size_}; }

  private:
    MappedFile(const char* data, std::size_t size) : data_(data), size_(size) {}
    void release() noexcept;

    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace tav
