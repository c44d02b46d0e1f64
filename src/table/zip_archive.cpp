/*
 * Serves entries out of an archive held wholly in memory. open() hands minizip callbacks over the
 * bytes, walks the entry list once and keeps each position under a normalised name; later lookups
 * go through that map and jump to the entry. read() is read_pieces() with a sink that gathers the
 * pieces in one string. All reads share one minizip handle and its current entry, so they must run
 * one at a time, and a sink must not read from the same archive.
 */
#include "table/zip_archive.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text.h"

namespace tav::table {

namespace {

// minizip reads through these callbacks from the bytes in memory, which also
// keeps Korean file names away from its narrow fopen.
struct MemoryStream {
    std::string bytes;
    // Never beyond bytes.size(): mem_seek refuses such a place and mem_read moves only by what it
    // copied.
    std::uint64_t pos = 0;
};

// The path and mode are ignored; the MemoryStream passed as opaque becomes the stream given to the
// other callbacks.
voidpf ZCALLBACK mem_open(voidpf opaque, const void*, int) {
    return opaque;
}

uLong ZCALLBACK mem_read(voidpf, voidpf stream, void* buf, uLong size) {
    auto* s = static_cast<MemoryStream*>(stream);
    if (s->pos >= s->bytes.size()) return 0;
    const std::uint64_t left = s->bytes.size() - s->pos;
    const uLong n = static_cast<uLong>(std::min<std::uint64_t>(left, size));
    std::memcpy(buf, s->bytes.data() + s->pos, n);
    s->pos += n;
    return n;
}

// The archive is only read, so a write reports zero bytes written.
uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK mem_tell(voidpf, voidpf stream) {
    return static_cast<MemoryStream*>(stream)->pos;
}

long ZCALLBACK mem_seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* s = static_cast<MemoryStream*>(stream);
    std::uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = s->pos;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = s->bytes.size();
            break;
        default:
            return -1;
    }
    // Written without adding first, so a huge offset cannot wrap round. With 100 bytes and base
    // 90, an offset of 20 fails because 90 > 80; a seek exactly to the end is allowed.
    if (offset > s->bytes.size() || base > s->bytes.size() - offset) return -1;
    s->pos = base + offset;
    return 0;
}

// Nothing to release: the bytes belong to State and go with it.
int ZCALLBACK mem_close(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK mem_error(voidpf, voidpf) {
    return 0;
}

// Stored names and looked-up names both pass through here, so "XL\Workbook.xml" and
// "xl/workbook.xml" are the same entry. Only ASCII letters are folded; other bytes stay as they
// are.
std::string entry_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

constexpr std::size_t chunk_size = 64 * 1024;

}  // namespace

// Lives on the heap because minizip keeps the address of stream: moving a ZipArchive moves only
// the pointer to this. The destructor body runs before the members are destroyed, so the bytes
// still exist when unzClose is called.
struct ZipArchive::State {
    MemoryStream stream;
    unzFile zip = nullptr;
    std::map<std::string, unz64_file_pos, std::less<>> entries;

    ~State() {
        if (zip != nullptr) unzClose(zip);
    }
};

ZipArchive::ZipArchive(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, after State is defined, because destroying a unique_ptr needs the complete type.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> ZipArchive::open(std::string bytes) {
    auto state = std::make_unique<State>();
    state->stream.bytes = std::move(bytes);

    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = mem_open;
    funcs.zread_file = mem_read;
    funcs.zwrite_file = mem_write;
    funcs.ztell64_file = mem_tell;
    funcs.zseek64_file = mem_seek;
    funcs.zclose_file = mem_close;
    funcs.zerror_file = mem_error;
    // Must be State's own stream, already filled, since unzOpen2_64 starts reading at once.
    funcs.opaque = &state->stream;

    state->zip = unzOpen2_64("", &funcs);
    if (state->zip == nullptr) return fail("zip 압축 형식이 아닙니다", "unzOpen2_64 failed");

    int rc = unzGoToFirstFile(state->zip);
    while (rc == UNZ_OK) {
        char name[1024];
        unz_file_info64 info{};
        rc = unzGetCurrentFileInfo64(state->zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        if (rc != UNZ_OK) break;
        unz64_file_pos pos{};
        if (unzGetFilePos64(state->zip, &pos) != UNZ_OK) break;
        // size_filename is the length in the archive and may exceed the buffer; longer names are
        // keyed by their first 1023 bytes.
        const std::size_t len = std::min<std::size_t>(info.size_filename, sizeof name - 1);
        // emplace keeps the first of several entries whose names have the same key.
        state->entries.emplace(entry_key(std::string_view(name, len)), pos);
        rc = unzGoToNextFile(state->zip);
    }
    // Only reaching the end of the list counts as success. A failed unzGetFilePos64 leaves rc at
    // UNZ_OK, which is rejected here too; State then closes the handle.
    if (rc != UNZ_END_OF_LIST_OF_FILE)
        return fail("zip 목록이 손상되었습니다", fmt("central directory error {}", rc));
    return ZipArchive(std::move(state));
}

bool ZipArchive::contains(std::string_view name) const {
    return state_->entries.contains(entry_key(name));
}

Result<std::string> ZipArchive::read(std::string_view name, std::uint64_t max_bytes) {
    std::string out;
    auto read = read_pieces(name, max_bytes, [&](std::string_view piece, std::uint64_t size) {
        // Reserves once, at the first piece; the declared size has been checked against max_bytes
        // by then. An empty entry never calls the sink and gives an empty string.
        if (out.empty()) out.reserve(static_cast<std::size_t>(size));
        out.append(piece);
    });
    if (!read) return std::unexpected(read.error());
    return out;
}

// Checks the entry's header before inflating anything, then passes it on in pieces of up to 64
// KiB. Each piece is a view of a reused buffer, valid only during the sink call. Damage may show
// only after pieces have gone out, so what the sink gathered counts only once this returns
// success.
Result<void> ZipArchive::read_pieces(std::string_view name, std::uint64_t max_bytes,
                                     const std::function<void(std::string_view, std::uint64_t)>& sink) {
    const auto it = state_->entries.find(entry_key(name));
    if (it == state_->entries.end()) return fail(fmt("{} 항목이 없습니다", name), "missing zip entry");
    unzFile zip = state_->zip;
    if (unzGoToFilePos64(zip, &it->second) != UNZ_OK)
        return fail(fmt("{} 항목을 찾지 못했습니다", name), "unzGoToFilePos64 failed");

    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return fail(fmt("{} 항목 정보가 손상되었습니다", name), "unzGetCurrentFileInfo64 failed");
    // Bit 0 of the flags marks an encrypted entry.
    if ((info.flag & 1u) != 0)
        return fail(fmt("{} 항목이 암호로 보호되어 있습니다", name), "encrypted entry");
    // Method 0 is stored without compression.
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
        return fail(fmt("{} 항목의 압축 방식({})을 지원하지 않습니다", name, info.compression_method),
                    "unsupported compression method");
    if (info.uncompressed_size > max_bytes)
        return fail(fmt("{} 항목이 너무 큽니다 (압축을 풀면 {}바이트, 한도 {}바이트)", name,
                        info.uncompressed_size, max_bytes),
                    "entry over size limit");

    if (unzOpenCurrentFile(zip) != UNZ_OK)
        return fail(fmt("{} 항목을 열지 못했습니다", name), "unzOpenCurrentFile failed");
    std::uint64_t total = 0;
    std::vector<char> chunk(chunk_size);
    int got = 0;
    // minizip never hands out more than the declared size, which is capped above.
    while ((got = unzReadCurrentFile(zip, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
        total += static_cast<std::uint64_t>(got);
        if (total > info.uncompressed_size) break;
        sink(std::string_view(chunk.data(), static_cast<std::size_t>(got)), info.uncompressed_size);
    }
    // Closing also compares the checksum once the entry is read to its end, so its result is part
    // of the verdict.
    const int closed = unzCloseCurrentFile(zip);
    // Covers a failed inflate (got below zero), an entry shorter or longer than declared, and a
    // wrong checksum.
    if (got < 0 || total != info.uncompressed_size || closed != UNZ_OK)
        return fail(fmt("{} 항목이 손상되었습니다", name), fmt("inflate {} bytes of {}, read {}, close {}",
                                                               total, info.uncompressed_size, got, closed));
    return {};
}

}  // namespace tav::table
