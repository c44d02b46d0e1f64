/*
 * Decodes a PNG held in memory by walking its chunk list twice. The first walk checks chunk order
 * and sizes, hands palette and transparency to the decoder and adds up the compressed bytes; the
 * second pushes the IDAT bodies through one zlib stream in 16 KiB steps. The decoder collects
 * those bytes into rows, restores each row and spreads its pixels over the picture, pass by pass.
 * Palette and transparency have to be set before the first pixel bytes arrive, because rows are
 * converted as soon as they are whole. Chunks point into the caller's bytes, which must outlive
 * the call.
 */
#include "image_find/png_decode.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

// The decoder streams the pixel data: each scanline is inflated into one row
// buffer, unfiltered against the row before it and written straight into the
// RGBA picture, so the picture is the only full-size buffer. The picture is
// taken only after the chunks have been walked and hold enough compressed data
// to fill it, so a header alone cannot claim a large allocation.

namespace tav {

namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Deflate cannot expand better than about 1032 to 1; anything claiming more
// cannot fill its rows and is refused before the picture is allocated.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

// The casts come before the shifts because a plain byte promotes to int, where 0x80 << 24 does not
// fit. The caller must have checked that four bytes are there.
std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::unexpected<Error> unreadable(std::string why) {
    return fail(fmt("이미지를 읽을 수 없습니다: {}", why), why);
}

// A chunk type as text: letters as they are, anything else in hex, so a
// hostile file never puts its raw bytes into a message.
std::string chunk_type_text(const std::uint8_t* type) {
    const bool letters = std::all_of(type, type + 4, [](std::uint8_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    if (letters) return std::string(reinterpret_cast<const char*>(type), 4);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "0x";
    // High nibble first, two digits a byte: 00 41 FF 0A reads "0x0041FF0A".
    for (int i = 0; i < 4; ++i) {
        out.push_back(kHex[type[i] >> 4]);
        out.push_back(kHex[type[i] & 0xF]);
    }
    return out;
}

bool type_is(const std::uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// Grey (0) and palette (3) take the default of one sample. An unknown type would land there too,
// so decode_png runs valid_depth before it builds a Decoder.
int samples_of(std::uint8_t color_type) {
    switch (color_type) {
        case 2:
            return 3;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 1;
    }
}

// The pairs PNG allows. Depths below 8 occur only with one sample per pixel, and sample() and
// to8() count on getting nothing but 1, 2, 4, 8 or 16.
bool valid_depth(std::uint8_t color_type, std::uint8_t depth) {
    switch (color_type) {
        case 0:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case 3:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        case 2:
        case 4:
        case 6:
            return depth == 8 || depth == 16;
        default:
            return false;
    }
}

// Pixels one interlace pass covers: the first column and row, then the spacing between columns and
// between rows. A plain picture is a single pass with spacing 1.
struct Pass {
    std::uint32_t x0, y0, dx, dy;
};
constexpr Pass kWhole[1] = {{0, 0, 1, 1}};
constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Columns or rows a pass has in a picture, rounded up. For width 5, start 0 with step 2 gives (5 +
// 1) / 2 = 3 (columns 0, 2, 4), and start 4 with step 8 gives 1. The comparison keeps size - start
// from wrapping when the pass begins beyond the edge, as start 4 does for width 4.
std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    return size > start ? (size - start + step - 1) / step : 0;
}

// Picks whichever of left (a), above (b) and above-left (c) lies nearest to a + b - c. For 10, 20,
// 15 the estimate is 15, the distances are 5, 5 and 0, and c wins. Ties go to a, then b; the order
// is part of the format, and another one would restore different bytes than were encoded. The
// estimate can be negative or exceed 255, hence int.
std::uint8_t paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    if (pb <= pc) return static_cast<std::uint8_t>(b);
    return static_cast<std::uint8_t>(c);
}

// Rounds to the nearest 8-bit value: 128 gives 0, 129 gives 1 and 65535 gives 255. The largest
// product, 65535 * 255 plus the rounding term, still fits in 32 bits.
std::uint8_t scale16(std::uint32_t v) {
    return static_cast<std::uint8_t>((v * 255U + 32767U) / 65535U);
}

// Turns a stream of filtered bytes into the picture, whatever pieces the bytes arrive in. Use it
// in this order: the palette and key setters, start(), feed() until complete(), then take() once.
// The header must already have passed the size and depth checks, since nothing here tests them
// again.
class Decoder {
  public:
    Decoder(const PngHeader& header, bool interlaced) : h_(header) {
        const std::uint32_t bits = static_cast<std::uint32_t>(samples_of(h_.color_type)) * h_.bit_depth;
        // Distance in bytes to the "left" neighbour the row filters use. Packed pixels use the
        // previous byte, so 1-bit grey gives 1 rather than 0, while 16-bit RGB gives 48 / 8 = 6.
        pixel_bytes_ = std::max<std::uint32_t>(1, bits / 8);
        bits_per_pixel_ = bits;
        passes_ = interlaced ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole);
    }

    // Filtered bytes the rows of every pass take, filter bytes included.
    [[nodiscard]] std::uint64_t raw_size() const {
        std::uint64_t total = 0;
        for (const Pass& p : passes_) {
            const std::uint64_t w = pass_extent(h_.width, p.x0, p.dx);
            const std::uint64_t rows = pass_extent(h_.height, p.y0, p.dy);
            // A pass without columns has no filter bytes either, so its rows must not count. A 1 x
            // 1 interlaced 8-bit RGBA picture takes 1 + 4 = 5 bytes, all from the first pass.
            if (w != 0) total += rows * (1 + row_bytes(w));
        }
        return total;
    }

    // Leaves the alpha bytes at their initial 255. The table has room for 256 entries, which the
    // caller guarantees by refusing a PLTE body over 768 bytes.
    void set_palette(const std::uint8_t* rgb, std::size_t entries) {
        palette_entries_ = entries;
        for (std::size_t i = 0; i < entries; ++i) {
            palette_[i * 4] = rgb[i * 3];
            palette_[i * 4 + 1] = rgb[i * 3 + 1];
            palette_[i * 4 + 2] = rgb[i * 3 + 2];
        }
    }
    // Entries past `count` keep alpha 255, as a tRNS chunk may be shorter than the palette.
    void set_palette_alpha(const std::uint8_t* alpha, std::size_t count) {
        for (std::size_t i = 0; i < count && i < 256; ++i) palette_[i * 4 + 3] = alpha[i];
    }
    // `count` is in samples of two bytes each. The values stay at the file's own depth, because
    // emit() compares them with samples before scaling.
    void set_key(const std::uint8_t* body, std::size_t count) {
        has_key_ = true;
        for (std::size_t i = 0; i < count && i < 3; ++i) key_[i] = (std::uint32_t{body[i * 2]} << 8) | body[i * 2 + 1];
    }

    // Takes the picture's memory, at most 2^26 pixels of 4 bytes (256 MiB) under the header
    // limits. It also sets up the first row buffer, so feed() must not run before it.
    void start() {
        image_.width = h_.width;
        image_.height = h_.height;
        image_.pixels.assign(std::size_t{h_.width} * h_.height * 4, 0);
        pass_ = 0;
        begin_pass();
    }

    [[nodiscard]] bool complete() const { return pass_ >= passes_.size(); }

    // Takes inflated bytes; returns how many it used (all until the rows are whole).
    std::size_t feed(const std::uint8_t* data, std::size_t size) {
        std::size_t used = 0;
        // One call may finish several rows or only part of one. The wanted count is worked out
        // afresh each turn because finish_row() can change the row length when a pass ends. Bytes
        // after the last row are left unused.
        while (used < size && !complete()) {
            const std::size_t want = cur_.size() - filled_;
            const std::size_t n = std::min(want, size - used);
            std::memcpy(cur_.data() + filled_, data + used, n);
            filled_ += n;
            used += n;
            if (filled_ == cur_.size()) finish_row();
        }
        return used;
    }

    [[nodiscard]] bool bad_filter() const { return bad_filter_; }
    PixelImage take() { return std::move(image_); }

  private:
    // Packed pixels round up to whole bytes: 5 pixels at 1 bit take (5 + 7) / 8 = 1 byte. The
    // filter byte is not included.
    [[nodiscard]] std::uint64_t row_bytes(std::uint64_t width) const {
        return (width * bits_per_pixel_ + 7) / 8;
    }

    // Moves to the next pass that has pixels. Empty passes put no bytes into the stream, so
    // waiting for their rows would shift everything after them.
    void begin_pass() {
        while (pass_ < passes_.size()) {
            const Pass& p = passes_[pass_];
            pass_w_ = pass_extent(h_.width, p.x0, p.dx);
            pass_h_ = pass_extent(h_.height, p.y0, p.dy);
            if (pass_w_ != 0 && pass_h_ != 0) break;
            ++pass_;
        }
        if (complete()) return;
        const auto bytes = static_cast<std::size_t>(row_bytes(pass_w_));
        cur_.assign(bytes + 1, 0);
        // The first row of each pass is filtered against zeros, not against the last row of the
        // pass before. Both buffers get the same size, so that swapping them keeps the row length.
        prev_.assign(bytes + 1, 0);
        filled_ = 0;
        row_ = 0;
    }

    // The order matters: emit() needs restored bytes, and the swap makes this restored row the
    // "above" row of the next one. What is left in cur_ afterwards is stale, but is overwritten in
    // full before it is read.
    void finish_row() {
        unfilter();
        emit();
        std::swap(cur_, prev_);
        filled_ = 0;
        if (++row_ == pass_h_) {
            ++pass_;
            begin_pass();
        }
    }

    // Restores the row in place, byte by byte modulo 256, as told by the filter type in byte 0.
    // The loops run upwards because the left neighbour has to be restored already when it is used.
    void unfilter() {
        std::uint8_t* x = cur_.data() + 1;
        const std::uint8_t* b = prev_.data() + 1;
        const std::size_t n = cur_.size() - 1;
        const std::size_t bpp = pixel_bytes_;
        switch (cur_[0]) {
            case 0:
                break;
            case 1:
                // The first pixel has zeros to its left, so it is already right and the loop
                // starts after it.
                for (std::size_t i = bpp; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + x[i - bpp]);
                break;
            case 2:
                for (std::size_t i = 0; i < n; ++i) x[i] = static_cast<std::uint8_t>(x[i] + b[i]);
                break;
            case 3:
                for (std::size_t i = 0; i < n; ++i) {
                    const int a = i >= bpp ? x[i - bpp] : 0;
                    // The sum is halved as an int: 200 and 100 average to 150, where an 8-bit sum
                    // would wrap to 44 and give 22.
                    x[i] = static_cast<std::uint8_t>(x[i] + ((a + b[i]) >> 1));
                }
                break;
            case 4:
                for (std::size_t i = 0; i < n; ++i) {
                    const int a = i >= bpp ? x[i - bpp] : 0;
                    const int c = i >= bpp ? b[i - bpp] : 0;
                    x[i] = static_cast<std::uint8_t>(x[i] + paeth(a, b[i], c));
                }
                break;
            default:
                // The row is still written to the picture; decode_png checks the flag after each
                // feed() and drops the result.
                bad_filter_ = true;
                break;
        }
    }

    // Sample `index` of the row (packed below 8 bits, big-endian at 16).
    [[nodiscard]] std::uint32_t sample(std::size_t index) const {
        const std::uint8_t* row = cur_.data() + 1;
        switch (h_.bit_depth) {
            case 16:
                return (std::uint32_t{row[index * 2]} << 8) | row[index * 2 + 1];
            case 8:
                return row[index];
            default: {
                // Packed samples start at the high bits. At depth 2, index 5 begins at bit 10:
                // byte 1, shift 8 - 2 - 2 = 4, mask 3.
                const std::size_t bit = index * h_.bit_depth;
                const unsigned shift = 8U - h_.bit_depth - static_cast<unsigned>(bit % 8);
                return (row[bit / 8] >> shift) & ((1U << h_.bit_depth) - 1U);
            }
        }
    }

    // Below 8 bits the factor is exact (255, 85 or 17 for depths 1, 2 and 4), so the largest
    // sample becomes 255: at depth 4, 15 * 17.
    [[nodiscard]] std::uint8_t to8(std::uint32_t v) const {
        switch (h_.bit_depth) {
            case 16:
                return scale16(v);
            case 8:
                return static_cast<std::uint8_t>(v);
            default:
                return static_cast<std::uint8_t>(v * (255U / ((1U << h_.bit_depth) - 1U)));
        }
    }

    // Spreads the row over the picture at the pass's spacing. In the fourth pass {2, 0, 4, 4},
    // pixel 1 of row 1 goes to column 2 + 4 = 6, row 4.
    void emit() {
        const Pass& p = passes_[pass_];
        const std::size_t y = std::size_t{p.y0} + std::size_t{row_} * p.dy;
        const std::size_t spp = static_cast<std::size_t>(samples_of(h_.color_type));
        for (std::uint32_t i = 0; i < pass_w_; ++i) {
            const std::size_t x = std::size_t{p.x0} + std::size_t{i} * p.dx;
            std::uint8_t* out = image_.pixels.data() + (y * h_.width + x) * 4;
            const std::size_t s = std::size_t{i} * spp;
            switch (h_.color_type) {
                case 0: {
                    const std::uint32_t g = sample(s);
                    out[0] = out[1] = out[2] = to8(g);
                    // The key is compared before scaling: several 16-bit greys share one 8-bit
                    // value, and only the exact one is transparent.
                    out[3] = has_key_ && g == key_[0] ? 0 : 255;
                    break;
                }
                case 2: {
                    const std::uint32_t r = sample(s), g = sample(s + 1), b = sample(s + 2);
                    out[0] = to8(r);
                    out[1] = to8(g);
                    out[2] = to8(b);
                    out[3] = has_key_ && r == key_[0] && g == key_[1] && b == key_[2] ? 0 : 255;
                    break;
                }
                case 3: {
                    const std::uint32_t index = sample(s);
                    // An index past the palette's entries becomes opaque black instead of failing
                    // the picture.
                    if (index < palette_entries_) {
                        std::memcpy(out, palette_.data() + std::size_t{index} * 4, 4);
                    } else {
                        out[0] = out[1] = out[2] = 0;
                        out[3] = 255;
                    }
                    break;
                }
                case 4:
                    out[0] = out[1] = out[2] = to8(sample(s));
                    out[3] = to8(sample(s + 1));
                    break;
                default:
                    for (std::size_t k = 0; k < 4; ++k) out[k] = to8(sample(s + k));
                    break;
            }
        }
    }

    PngHeader h_;
    std::uint32_t pixel_bytes_ = 1;
    std::uint32_t bits_per_pixel_ = 8;
    std::span<const Pass> passes_;
    // RGBA entries with alpha preset to 255, so palette colours are opaque unless tRNS says
    // otherwise.
    std::array<std::uint8_t, 1024> palette_ = [] {
        std::array<std::uint8_t, 1024> p{};
        for (std::size_t i = 3; i < p.size(); i += 4) p[i] = 255;
        return p;
    }();
    std::size_t palette_entries_ = 0;
    bool has_key_ = false;
    std::array<std::uint32_t, 3> key_{};
    PixelImage image_;
    std::size_t pass_ = 0;
    std::uint32_t pass_w_ = 0;
    std::uint32_t pass_h_ = 0;
    std::uint32_t row_ = 0;
    // Byte 0 of both row buffers is the filter type; the pixel bytes follow.
    std::vector<std::uint8_t> cur_;
    std::vector<std::uint8_t> prev_;
    std::size_t filled_ = 0;
    bool bad_filter_ = false;
};

// A view into the file's bytes that owns nothing. `type` points at four characters without a
// terminating zero.
struct Chunk {
    const std::uint8_t* type;
    std::span<const std::uint8_t> body;
};

// Every chunk after the header up to IEND (or the end of the data), checked
// for a sound length; zero-length pixel-data chunks carry nothing and are left out.
Result<std::vector<Chunk>> walk_chunks(std::span<const std::uint8_t> bytes) {
    std::vector<Chunk> chunks;
    // Just past the signature, the 12 bytes of length, type and CRC, and the 13-byte IHDR body. If
    // the file ends before this point the list stays empty, and decode_png refuses it for lack of
    // pixel data.
    std::size_t pos = 8 + 12 + 13;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 8) return unreadable("PNG chunk is cut short");
        // With 8 bytes left the type can be read and named in the message; with fewer it cannot.
        if (bytes.size() - pos < 12)
            return unreadable(fmt("PNG chunk {} is cut short", chunk_type_text(bytes.data() + pos + 4)));
        const std::uint32_t length = read_be32(bytes.data() + pos);
        const std::uint8_t* type = bytes.data() + pos + 4;
        // At least 12 bytes remain here, so the subtraction cannot wrap, and no sum with the
        // untrusted length is formed. The first test is PNG's own limit of 2^31 - 1.
        if (length > 0x7FFFFFFFU || length > bytes.size() - pos - 12)
            return unreadable(fmt("PNG chunk {} is cut short", chunk_type_text(type)));
        const std::span<const std::uint8_t> body(bytes.data() + pos + 8, length);
        pos += std::size_t{length} + 12;
        // IEND is not listed and whatever follows it is ignored. A file that ends without one is
        // accepted too.
        if (type_is(type, "IEND")) break;
        if (type_is(type, "IDAT") && length == 0) continue;
        chunks.push_back({type, body});
    }
    return chunks;
}

// Ties the zlib state to a scope, so each early return in decode_png releases it. Copying is off
// because zlib's internal state refers back to its z_stream.
class Inflater {
  public:
    Inflater() { ok_ = inflateInit(&z_) == Z_OK; }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }
    z_stream& stream() { return z_; }

  private:
    z_stream z_{};
    bool ok_ = false;
};

}  // namespace

Result<PngHeader> read_png_header(std::span<const std::uint8_t> bytes) {
    // Signature (8), chunk length (4), chunk type (4), IHDR body (13).
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return unreadable("not a PNG file");
    if (bytes.size() < 8 + 8 + 13) return unreadable("PNG header is truncated");
    const std::uint8_t* chunk = bytes.data() + 8;
    if (read_be32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0) {
        return unreadable("PNG header (IHDR) is missing");
    }
    const std::uint8_t* body = chunk + 8;
    PngHeader header;
    header.width = read_be32(body);
    header.height = read_be32(body + 4);
    header.bit_depth = body[8];
    header.color_type = body[9];
    if (header.width == 0 || header.height == 0) {
        return unreadable(fmt("PNG declares an empty image ({} x {})", header.width, header.height));
    }
    // Multiplied in 64 bits, since two 32-bit sides can overflow 32. A full 8192 x 8192 picture is
    // exactly 2^26 pixels and passes.
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (header.width > kMaxTemplateSide || header.height > kMaxTemplateSide || pixels > kMaxTemplatePixels) {
        return unreadable(fmt("image too large: {} x {} pixels (at most {} x {})", header.width,
                              header.height, kMaxTemplateSide, kMaxTemplateSide));
    }
    return header;
}

Result<PixelImage> decode_png(std::span<const std::uint8_t> bytes) {
    auto header = read_png_header(bytes);
    if (!header) return std::unexpected(std::move(header.error()));
    // IHDR body, after the signature, length and type. Bytes 10 to 12 (compression, filter,
    // interlace) are not kept in PngHeader, so they are read here; read_png_header has made sure
    // they exist.
    const std::uint8_t* ihdr = bytes.data() + 16;
    if (!valid_depth(header->color_type, header->bit_depth))
        return unreadable(fmt("PNG colour type {} with bit depth {} is not valid", header->color_type,
                              header->bit_depth));
    if (ihdr[10] != 0 || ihdr[11] != 0) return unreadable("PNG compression or filter method is unknown");
    if (ihdr[12] > 1) return unreadable("PNG interlace method is unknown");

    auto chunks = walk_chunks(bytes);
    if (!chunks) return std::unexpected(std::move(chunks.error()));

    Decoder decoder(*header, ihdr[12] == 1);
    std::uint64_t compressed = 0;
    bool seen_data = false;
    bool palette = false;
    for (const Chunk& c : *chunks) {
        if (type_is(c.type, "IDAT")) {
            seen_data = true;
            compressed += c.body.size();
        } else if (type_is(c.type, "PLTE")) {
            // One PLTE at most, before the pixel data, in whole RGB triples up to 256. Other
            // colour types may carry one as well, but emit() looks colours up only for type 3.
            if (seen_data || palette || c.body.empty() || c.body.size() % 3 != 0 || c.body.size() > 768)
                return unreadable("PNG palette (PLTE) is not valid");
            palette = true;
            decoder.set_palette(c.body.data(), c.body.size() / 3);
        } else if (type_is(c.type, "tRNS")) {
            if (seen_data) return unreadable("PNG transparency (tRNS) follows the pixel data");
            // The meaning depends on the colour type: alpha per palette entry for 3, which needs
            // the palette first, or one transparent colour for 0 (one 2-byte sample) and 2
            // (three). Types 4 and 6 have their own alpha, so the chunk is ignored.
            if (header->color_type == 3) {
                if (!palette || c.body.size() > 256) return unreadable("PNG transparency (tRNS) is not valid");
                decoder.set_palette_alpha(c.body.data(), c.body.size());
            } else if (header->color_type == 0 || header->color_type == 2) {
                const std::size_t want = header->color_type == 0 ? 2 : 6;
                if (c.body.size() != want) return unreadable("PNG transparency (tRNS) is not valid");
                decoder.set_key(c.body.data(), want / 2);
            }
        } else if ((c.type[0] & 0x20) == 0 && !type_is(c.type, "IHDR")) {
            // A critical chunk this decoder does not know changes how the
            // image reads; ancillary ones may be skipped.
            return unreadable(fmt("PNG chunk {} is not known", chunk_type_text(c.type)));
        } else if (type_is(c.type, "IHDR")) {
            return unreadable("PNG has a second header (IHDR)");
        }
    }
    if (header->color_type == 3 && !palette) return unreadable("PNG palette (PLTE) is missing");
    if (!seen_data) return unreadable("PNG has no pixel data (IDAT)");

    const std::uint64_t raw = decoder.raw_size();
    // 100 compressed bytes allow 100 * 1032 + 1024 = 104224 raw bytes; a header that needs more is
    // refused before start() allocates.
    if (raw > compressed * kMaxDeflateRatio + 1024) return unreadable("PNG pixel data is cut short");
    // Data past the last row is tolerated up to a slack, then refused rather
    // than inflated without end.
    const std::uint64_t inflate_cap = 4 * raw + 2 * std::uint64_t{bytes.size()} + 65536;

    Inflater inflater;
    if (!inflater.ok()) return unreadable("inflateInit failed");
    z_stream& z = inflater.stream();
    decoder.start();
    std::array<std::uint8_t, 16384> buffer{};
    std::uint64_t inflated = 0;
    bool stream_end = false;
    // The IDAT bodies are pieces of one zlib stream and may be split anywhere, so the stream state
    // carries over from chunk to chunk.
    for (const Chunk& c : *chunks) {
        if (!type_is(c.type, "IDAT") || stream_end) continue;
        z.next_in = const_cast<Bytef*>(c.body.data());
        z.avail_in = static_cast<uInt>(c.body.size());
        for (;;) {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            const std::size_t produced = buffer.size() - z.avail_out;
            inflated += produced;
            decoder.feed(buffer.data(), produced);
            if (decoder.bad_filter()) return unreadable("PNG row filter is unknown");
            if (inflated > inflate_cap) return unreadable("PNG pixel data is larger than its header declares");
            if (rc == Z_STREAM_END) {
                stream_end = true;
                break;
            }
            // Z_BUF_ERROR only means that no progress was possible, for instance because this
            // chunk's input ran out, so it is not treated as corruption.
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                // A broken check value after whole rows loses nothing.
                if (decoder.complete()) {
                    stream_end = true;
                    break;
                }
                return unreadable(fmt("PNG pixel data is corrupt ({})", z.msg != nullptr ? z.msg : "zlib"));
            }
            // The chunk is used up once its input is gone and nothing is
            // left waiting for room in the buffer.
            if (z.avail_in == 0 && z.avail_out != 0) break;
            // Nothing was produced and nothing can be until more input comes; calling again would
            // spin, so the next chunk gets its turn.
            if (rc == Z_BUF_ERROR && produced == 0) break;
        }
    }
    // Catches both a stream that ended early and chunks that ran out, as completeness is judged by
    // rows and not by zlib's end mark.
    if (!decoder.complete()) return unreadable("PNG pixel data is cut short");
    return decoder.take();
}

}  // namespace tav
