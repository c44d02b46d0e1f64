/*
 * Gives storage tests a folder that removes itself, byte-exact file access and archives built in
 * memory. Compression goes through zlib directly, and ZipMaker lays out the zip records by hand,
 * so a test can produce headers that don't match the content. ZipMaker collects entries with add
 * and assembles the archive only when bytes is called.
 */
#pragma once
// Helpers for the storage tests: a temporary folder with a Korean name, whole-file
// reads and writes, and a small zip writer for hand-made workbooks.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/path.h"

namespace tav::test {

class TempFolder {
  public:
    TempFolder() {
        // The counter keeps folders apart within one process and the random number keeps separate
        // test processes apart.
        static std::atomic<int> counter{0};
        std::random_device rd;
        const std::string name =
            "tavrune 저장 시험 " + std::to_string(rd()) + "-" + std::to_string(counter++);
        path_ = std::filesystem::temp_directory_path() / path_from_utf8(name);
        std::filesystem::create_directories(path_);
    }
    // The destructor deletes the folder, so a copy would remove it while the original is still in
    // use.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        std::error_code ec;
        // A test may have taken away write access, which would block the removal, so the owner's
        // rights are added back first. The error code versions are used because a destructor must
        // not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view utf8_name) const {
        return path_ / path_from_utf8(utf8_name);
    }

    // Names of the entries in the folder, as UTF-8.
    [[nodiscard]] std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_)) out.insert(file_name_utf8(e.path()));
        return out;
    }

  private:
    std::filesystem::path path_;
};

// Binary mode stops Windows from changing line ends, so comparisons see the exact bytes. A file
// that can't be opened reads as an empty string.
inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_bytes(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Raw deflate (no zlib or gzip wrapper) at the given level.
inline std::string raw_deflate(std::string_view data, int level = 9) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound depends on the settings made by deflateInit2, so it must come after it. With
    // that much room a single Z_FINISH call completes the stream, and the string is then cut to
    // the bytes really written.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// `n` copies of `byte`, deflated in 1 MiB pieces so that huge sizes need no
// huge input: window_bits -15 gives raw deflate, 16 + MAX_WBITS gzip.
inline std::string deflate_repeated(char byte, std::uint64_t n, int level, int window_bits) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
    const std::string piece_bytes(1 << 20, byte);
    std::string out;
    char buf[65536];
    // The end test sits at the bottom so that n = 0 still makes one pass and gives a valid empty
    // stream. For 2.5 MiB the passes take 1, 1 and 0.5 MiB, and only the last one uses Z_FINISH.
    for (std::uint64_t left = n;;) {
        const auto piece = static_cast<uInt>(std::min<std::uint64_t>(left, piece_bytes.size()));
        left -= piece;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece_bytes.data()));
        z.avail_in = piece;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&z);
    return out;
}

// Writes a zip archive entry by entry. Sizes and CRC may be overridden to make
// archives that lie about their content.
class ZipMaker {
  public:
    struct Entry {
        std::string name;
        std::string data;
        // Sets the method written in the headers, and also how data is packed unless `compressed`
        // supplies the payload.
        bool deflate = true;
        std::optional<std::uint32_t> declared_size;  // uncompressed size in the headers
        std::optional<std::uint32_t> declared_crc;
        std::optional<std::string> compressed;  // payload used as is
    };

    ZipMaker& add(std::string name, std::string data, bool deflate = true) {
        entries_.push_back(Entry{std::move(name), std::move(data), deflate, {}, {}, {}});
        return *this;
    }
    // This overload is the way to set the overrides; the other one leaves them empty.
    ZipMaker& add(Entry e) {
        entries_.push_back(std::move(e));
        return *this;
    }

    // Builds local headers and payloads in `out` while collecting the matching directory records
    // in `central`, which can only follow the last entry. Nothing stored is changed, so repeated
    // calls give the same bytes. Names aren't checked, so duplicates are written as given.
    [[nodiscard]] std::string bytes() const {
        std::string out;
        std::string central;
        for (const Entry& e : entries_) {
            const std::string payload =
                e.compressed ? *e.compressed : (e.deflate ? raw_deflate(e.data) : e.data);
            // Size and CRC describe the uncompressed data, so they come from `data` even when
            // `compressed` replaces the payload.
            const auto crc = e.declared_crc.value_or(static_cast<std::uint32_t>(
                crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()))));
            const auto size = e.declared_size.value_or(static_cast<std::uint32_t>(e.data.size()));
            const std::uint16_t method = e.deflate ? 8 : 0;
            // Taken before the local header is written, because the directory record must point at
            // that header's first byte.
            const auto offset = static_cast<std::uint32_t>(out.size());

            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, 0x0800);  // UTF-8 names
            put16(out, method);
            put16(out, 0);
            // DOS date for 1 January 1980: year offset 0, month 1 shifted left by 5, plus day 1,
            // giving 0x21. A fixed date keeps the output repeatable.
            put16(out, 0x21);
            put32(out, crc);
            // The compressed size is always the real payload length, so a reader can still find
            // the next record when declared_size lies.
            put32(out, static_cast<std::uint32_t>(payload.size()));
            put32(out, size);
            put16(out, static_cast<std::uint16_t>(e.name.size()));
            put16(out, 0);
            out += e.name;
            out += payload;

            // The directory repeats the local fields, and the values must agree with those above.
            // Field order and widths are fixed by the zip format, so the zero fields can't be
            // dropped.
            put32(central, 0x02014b50);
            put16(central, 20);
            put16(central, 20);
            put16(central, 0x0800);
            put16(central, method);
            put16(central, 0);
            put16(central, 0x21);
            put32(central, crc);
            put32(central, static_cast<std::uint32_t>(payload.size()));
            put32(central, size);
            put16(central, static_cast<std::uint16_t>(e.name.size()));
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put32(central, 0);
            put32(central, offset);
            central += e.name;
        }
        // Must be read before the directory is appended, as the end record needs the place where
        // it starts.
        const auto central_offset = static_cast<std::uint32_t>(out.size());
        out += central;
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        // The count is written twice, for this disk and for the whole archive, in 16 bits each, so
        // it holds up to 65535 entries.
        put16(out, static_cast<std::uint16_t>(entries_.size()));
        put16(out, static_cast<std::uint16_t>(entries_.size()));
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, central_offset);
        put16(out, 0);
        return out;
    }

  private:
    // Zip numbers are little-endian, so the low byte goes first: 0x0800 becomes 00 08.
    static void put16(std::string& s, std::uint16_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8));
    }
    // Low half first as well, so 0x04034b50 comes out as 50 4B 03 04, the "PK" mark of a local
    // header.
    static void put32(std::string& s, std::uint32_t v) {
        put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
        put16(s, static_cast<std::uint16_t>(v >> 16));
    }

    std::vector<Entry> entries_;
};

}  // namespace tav::test
