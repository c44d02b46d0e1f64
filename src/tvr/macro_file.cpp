/*
 * Converts between macro files on disk and MacroFile values. Reading loads the whole file,
 * inflates it if it starts with the gzip signature, parses the JSON, then moves its parts into the
 * record and updates old hotkey keys. Writing runs the other way: it builds one JSON value,
 * encodes it in the form the path's extension selects, rotates backups if asked, and replaces the
 * target last. The extension matters only for writing, as reading goes by content. No state is
 * shared between calls.
 */
#include "tvr/macro_file.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>

#include "core/json_release.h"
#include "core/path.h"
#include "core/text.h"
#include "core/utf8.h"
#include "tvr/atomic_write.h"
#include "tvr/file_ops.h"

namespace tav::tvr {

namespace {

// Put unchanged in front of every encoded file; decode_macro_file recognises the compressed form
// by the first two bytes.
constexpr unsigned char kGzipHeader[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF};
constexpr std::size_t kChunk = std::size_t{32} * 1024;

std::string display_name(const std::filesystem::path& path) {
    const auto name = path.filename();
    // A path ending in a separator has no file name, so the whole path is shown instead.
    return utf8_sanitize(path_to_utf8(name.empty() ? path : name));
}

std::string zlib_text(const z_stream& z, int rc) {
    if (z.msg != nullptr) return z.msg;
    return fmt("zlib error {}", rc);
}

}  // namespace

// Feeds the input to zlib in pieces that fit its 32-bit counter and collects output through a
// fixed buffer. Reaching the stream end means zlib has also checked the CRC and length; bytes
// after that first member are ignored. `over_limit` is only ever set to true, so the caller must
// initialise it to false.
Result<std::string> gunzip(std::string_view data, std::uint64_t limit, bool* over_limit) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper and verify its trailer.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return fail("inflateInit2 failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size(), UINT32_MAX));
    // `fed` counts bytes handed to zlib, not bytes consumed; input is exhausted only when it
    // equals the data size and avail_in is 0.
    std::size_t fed = z.avail_in;
    std::string out;
    // Room for the size the trailer gives (modulo 4 GiB), within the limit and what
    // deflate can give for this input: the text is then taken once instead of
    // doubling to up to twice its size. A wrong trailer only costs a regrowth; the
    // inflater refuses the stream at its end anyway.
    if (data.size() >= 18) {
        std::uint64_t size = 0;
        // The length is stored lowest byte first, so reading starts at the last byte: 00 01 00 00
        // gives 256.
        for (std::size_t i = data.size(); i > data.size() - 4; --i)
            size = (size << 8) | static_cast<unsigned char>(data[i - 1]);
        out.reserve(static_cast<std::size_t>(std::min({size, limit, std::uint64_t{data.size()} * 1032})));
    }
    char buf[kChunk];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0 && fed < data.size()) {
            z.avail_in = static_cast<uInt>(std::min<std::size_t>(data.size() - fed, UINT32_MAX));
            fed += z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t produced = sizeof buf - z.avail_out;
        // zlib could make no progress and there is nothing left to feed, so the stream is cut
        // short. With input remaining, Z_BUF_ERROR is not fatal and the loop refills.
        if (rc == Z_BUF_ERROR && z.avail_in == 0 && fed == data.size()) {
            inflateEnd(&z);
            return fail("unexpected end of gzip stream");
        }
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
            std::string text = zlib_text(z, rc);
            inflateEnd(&z);
            return fail(std::move(text));
        }
        // Checked before appending, so `out` never grows past the limit; output of exactly `limit`
        // bytes is accepted.
        if (out.size() + produced > limit) {
            inflateEnd(&z);
            if (over_limit != nullptr) *over_limit = true;
            return fail(fmt("the content is larger than {} bytes", limit));
        }
        out.append(buf, produced);
        if (rc == Z_OK && produced == 0 && z.avail_in == 0 && fed == data.size()) {
            inflateEnd(&z);
            return fail("unexpected end of gzip stream");
        }
    }
    inflateEnd(&z);
    return out;
}

namespace {

Error failure(std::string message, std::string detail = {}) {
    return Error{std::move(message), std::move(detail)};
}

// Legacy hotkey keys: "start_key" becomes "hotkey" unless a non-empty one is
// there; "stop_key" is dropped.
void convert_legacy_hotkeys(Macro& macro) {
    auto& props = macro.properties;
    Json start_key;
    if (auto* v = json_find(props, "start_key")) {
        // The value is moved out before the erase destroys it. "hotkey" is looked up only after
        // both erases, so its pointer is not affected by them.
        start_key = std::move(*v);
        props.erase("start_key");
    }
    props.erase("stop_key");
    const Json* hotkey = json_find(props, "hotkey");
    if (hotkey != nullptr && hotkey->is_string() && !hotkey->get_ref<const std::string&>().empty()) return;
    if (start_key.is_string() && !start_key.get_ref<const std::string&>().empty())
        props["hotkey"] = std::move(start_key);
}

}  // namespace

bool is_tvr_path(const std::filesystem::path& path) {
    // Only ASCII letters are folded, so "a.TVR" matches. A file named just ".tvr" has no extension
    // by the filesystem library's rules and does not.
    std::string ext = path_to_utf8(path.extension());
    if (ext.size() != 4) return false;
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return ext == ".tvr";
}

Result<MacroFile> read_macro_file(const std::filesystem::path& path) {
    auto raw = read_whole_file(path);
    if (!raw)
        return std::unexpected(failure(
            fmt("{} 파일을 읽지 못했습니다. {}", display_name(path), raw.error().text), raw.error().text));
    return decode_macro_file(std::move(*raw));
}

namespace {

// Takes the tree apart by moving members into the record, so `value` must not be used as data
// afterwards; the caller only releases it. "macros" must be present and an array, while the other
// keys are optional.
Result<MacroFile> macro_file_from_value(Json& value) {
    const Json* macros_value = json_find(value, "macros");
    if (macros_value == nullptr || !macros_value->is_array())
        return std::unexpected(failure("매크로 파일 형식이 아닙니다"));

    // A numeric version is turned into its JSON text, so 14 is read as "14". A null version or
    // null settings is removed, which leaves the record's default in place instead of failing the
    // type checks below.
    if (Json* version = json_find(value, "version")) {
        if (version->is_null())
            value.erase("version");
        else if (version->is_number())
            *version = json_write(*version);
    }
    if (const Json* settings = json_find(value, "settings"); settings != nullptr && settings->is_null())
        value.erase("settings");

    const auto shape_error = [](const std::string& detail) {
        return std::unexpected(failure(fmt("매크로 파일 형식을 확인하세요. {}", detail), detail));
    };
    MacroFile file;
    for (auto& [key, v] : value.get_ref<Json::object_t&>()) {
        if (key == "version") {
            if (!v.is_string()) return shape_error(json_invalid_type_text(v, "a string"));
            file.version = v.get_ref<const std::string&>();
        } else if (key == "settings") {
            if (!v.is_object()) return shape_error(json_invalid_type_text(v, "a map"));
            file.settings = std::move(v);
        } else if (key == "macros") {
            auto macros = macro_from_value(std::move(v));
            if (!macros) return shape_error(macros.error().detail);
            file.macros = std::move(*macros);
        } else {
            file.extra[key] = std::move(v);
        }
    }
    for (Macro& macro : file.macros) convert_legacy_hotkeys(macro);
    return file;
}

}  // namespace

Result<MacroFile> decode_macro_file(std::string bytes) {
    if (bytes.starts_with("\x1F\x8B")) {
        auto inflated = gunzip(bytes, kMaxMacroFileBytes);
        if (!inflated)
            return std::unexpected(failure(fmt("매크로 압축을 풀지 못했습니다. {}", inflated.error().message),
                                           inflated.error().message));
        bytes = std::move(*inflated);
    }
    // The view is taken only after `bytes` has its final content, because the assignment above
    // would leave an earlier view dangling.
    std::string_view text = bytes;
    // Skips a UTF-8 byte order mark, so the parser sees only the JSON text.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    auto parsed = json_parse(text);
    if (!parsed)
        return std::unexpected(
            failure(fmt("매크로 파일을 읽지 못했습니다. {}", parsed.error().detail), parsed.error().detail));
    Json value = std::move(*parsed);
    auto file = macro_file_from_value(value);
    // A refused file's tree may be as large as the reader allows.
    json_release(value);
    return file;
}

// Assembles the gzip file by hand: the constant header, a raw deflate stream, then the checksum
// and length of the uncompressed text.
Result<std::string> encode_macro_file(const Json& value) {
    const std::string json = json_write(value);
    std::string out(reinterpret_cast<const char*>(kGzipHeader), sizeof kGzipHeader);

    z_stream z{};
    // Negative window bits ask for raw deflate with no wrapper; otherwise zlib would add its own
    // header and trailer inside the ones written here.
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("매크로를 압축하지 못했습니다. deflateInit2 failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(json.data()));
    std::size_t fed = 0;
    char buf[kChunk];
    int rc = Z_OK;
    do {
        if (z.avail_in == 0 && fed < json.size()) {
            z.avail_in = static_cast<uInt>(std::min<std::size_t>(json.size() - fed, UINT32_MAX));
            fed += z.avail_in;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        // Z_FINISH is passed once all input has been handed over and repeated until the stream
        // ends, as the remaining output may need several buffers.
        rc = deflate(&z, fed == json.size() ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) {
            deflateEnd(&z);
            return fail(fmt("매크로를 압축하지 못했습니다. {}", zlib_text(z, rc)));
        }
        out.append(buf, sizeof buf - z.avail_out);
    } while (rc != Z_STREAM_END);
    deflateEnd(&z);

    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t pos = 0; pos < json.size();) {
        const auto n = static_cast<uInt>(std::min<std::size_t>(json.size() - pos, UINT32_MAX));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(json.data() + pos), n);
        pos += n;
    }
    // Writes the lowest byte first, as gunzip reads it: 0x01020304 becomes 04 03 02 01.
    const auto put32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    put32(static_cast<std::uint32_t>(crc));
    // The length field has 32 bits, so only the size modulo 4 GiB is stored.
    put32(static_cast<std::uint32_t>(json.size() & 0xFFFFFFFFu));
    return out;
}

Result<void> write_macro_file(const std::filesystem::path& path, const MacroFile& file, bool with_backups) {
    Json value = Json::object();
    // Building the tree can throw; the exception becomes an error here, before any file is
    // touched.
    try {
        for (const auto& [key, v] : file.extra.items()) {
            // The record's own fields win over a stray extra key of the same name.
            if (key != "version" && key != "settings" && key != "macros") value[key] = v;
        }
        value["version"] = file.version;
        value["settings"] = file.settings.is_object() ? file.settings : Json::object();
        Json macros = Json::array();
        for (const Macro& m : file.macros) macros.push_back(macro_to_value(m));
        value["macros"] = std::move(macros);
    } catch (const std::exception& ex) {
        return fail(fmt("매크로 파일 형식 오류. {}", ex.what()), ex.what());
    }
    if (!with_backups && value["settings"].empty()) value.erase("settings");

    std::string bytes;
    // Encoding comes before the rotation, so an encoding failure leaves both the target and its
    // backups as they were.
    if (is_tvr_path(path)) {
        auto encoded = encode_macro_file(value);
        if (!encoded) return std::unexpected(encoded.error());
        bytes = std::move(*encoded);
    } else {
        bytes = json_write_pretty(value);
    }

    if (with_backups) {
        // Must precede the write, because the rotation copies the current target into backup 1 and
        // would otherwise save the new content. If it fails, the target is not written.
        if (auto rotated = rotate_backups(path); !rotated)
            return fail(fmt("백업 회전에 실패했습니다. {}", rotated.error().message), rotated.error().detail);
    }
    if (auto written = write_file_atomic(path, bytes); !written)
        return fail(fmt("{} 파일을 저장하지 못했습니다. {}", display_name(path), written.error().message),
                    written.error().detail);
    return {};
}

// Returns one number per dot-separated piece, so even an empty string gives [0]. "14..2" gives
// [14, 0, 2], "1.2-beta" gives [1, 0] and "+3" gives [3].
std::vector<std::uint64_t> split_version(std::string_view version) {
    std::vector<std::uint64_t> out;
    for (;;) {
        const auto dot = version.find('.');
        std::string_view piece = version.substr(0, dot);
        if (piece.starts_with('+')) piece.remove_prefix(1);
        std::uint64_t n = 0;
        const bool digits_only =
            !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits_only) {
            const auto r = std::from_chars(piece.data(), piece.data() + piece.size(), n);
            // A piece of digits too large for 64 bits also counts as 0.
            if (r.ec != std::errc{}) n = 0;
        }
        out.push_back(n);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    return out;
}

}  // namespace tav::tvr
