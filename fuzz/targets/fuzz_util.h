#pragma once
// Helpers of the fuzz targets: the checks every reader's failure must
// pass, and a scratch file for readers that take a path.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/utf8.h"

namespace tav::fuzz {

// A reader's message reaches the user and the log: it must be printable
// whatever the input was.
inline void check_printable(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n') {
            std::fprintf(stderr, "control character in message: %.*s\n", static_cast<int>(text.size()),
                         text.data());
            std::abort();
        }
    }
    if (!utf8_valid(text)) {
        std::fprintf(stderr, "invalid UTF-8 in message\n");
        std::abort();
    }
}

inline void check_error(const Error& e) {
    check_printable(e.message);
    check_printable(e.detail);
}

inline void expect(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

// One file per process under the temporary folder, rewritten per input.
inline std::filesystem::path scratch_file(std::string_view extension) {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    return dir / ("tav-fuzz-" + std::to_string(getpid()) + std::string(extension));
}

inline void write_file(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// A one-member gzip stream of the bytes, at a fast level.
inline std::string gzip(std::string_view bytes) {
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace tav::fuzz
