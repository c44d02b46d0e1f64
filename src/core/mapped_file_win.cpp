/*
 * Supplies the Windows half of the class: open maps the file and hands the view to the object, and
 * release unmaps it. Both handles are closed before open returns, since the view alone keeps the
 * bytes reachable.
 */
#include <windows.h>

#include "core/mapped_file.h"

namespace tav {

std::optional<MappedFile> MappedFile::open(const std::filesystem::path& path, std::size_t max_bytes) {
    // Shared as a stream opened for reading shares it.
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    const void* view = nullptr;
    // An empty file cannot be mapped, so it is turned away here along with one over the limit.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
        static_cast<ULONGLONG>(size.QuadPart) <= max_bytes) {
        // Failure is null here, whereas CreateFileW reports INVALID_HANDLE_VALUE.
        if (HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
            // Zero offset and zero length map the whole file.
            view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
            // The view keeps the mapping alive.
            CloseHandle(mapping);
        }
    }
    CloseHandle(file);
    if (view == nullptr) return std::nullopt;
    return MappedFile(static_cast<const char*>(view), static_cast<std::size_t>(size.QuadPart));
}

void MappedFile::release() noexcept {
    if (data_ != nullptr) UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

}  // namespace tav
