/*
 * Owns a mapped view through data_: a non-null pointer means this object has to unmap it, and a
 * move nulls the source so that no view is unmapped twice. The moves and the destructor serve
 * every platform, while open and release here are the POSIX pair.
 */
#include "core/mapped_file.h"

#include <utility>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tav {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this test, a self-move would unmap the view it is meant to keep.
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    release();
}

#ifndef _WIN32

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    void* view = MAP_FAILED;
    // mmap refuses a length of zero, and the limit is compared before the size is narrowed to
    // size_t.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<std::uintmax_t>(st.st_size) <= max_bytes) {
        view = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    // A mapping outlives its descriptor, so closing fd first is fine.
    if (view == MAP_FAILED) return std::nullopt;
    return MappedFile(static_cast<const char*>(view), static_cast<std::size_t>(st.st_size));
}

void MappedFile::release() noexcept {
    if (data_ != nullptr) munmap(const_cast<char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

#endif

}  // namespace tav
