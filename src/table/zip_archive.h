#pragma once
// Read-only zip archive held in memory, for workbook files. Every entry is read
// with a size cap and its CRC checked, so a hostile archive fails with an error
// instead of exhausting memory. One thread at a time per archive.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace tav::table {

class ZipArchive {
  public:
    ZipArchive(ZipArchive&&) noexcept;
    ZipArchive& operator=(ZipArchive&&) noexcept;
    ~ZipArchive();

    // Takes the archive's bytes over.
    static Result<ZipArchive> open(std::string bytes);

    // Entry names compare ASCII-case-insensitively, with "\" read as "/".
    [[nodiscard]] bool contains(std::string_view name) const;

    // The whole inflated entry. Refuses encrypted entries, unknown methods,
    // entries larger than `max_bytes`, and data that does not match its size
    // or CRC.
    Result<std::string> read(std::string_view name, std::uint64_t max_bytes);

    // The same entry handed to `sink` piece by piece as it is inflated, with
    // its declared size, so it is never whole in memory. Every piece is
    // handed on; the size and CRC are checked after the last, so a caller
    // must not act on what it read until this returns success.
    Result<void> read_pieces(std::string_view name, std::uint64_t max_bytes,
                             const std::function<void(std::string_view, std::uint64_t)>& sink);

  private:
    struct State;
    explicit ZipArchive(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tav::table
