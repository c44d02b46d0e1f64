/*
 * Turns bytes into padded base64 text and back, refusing text that the encoder could not have
 * produced. Both directions rest on one alphabet string, from which the decode table is built at
 * compile time, so they cannot drift apart. Decoding makes two passes: the first checks symbols,
 * the place of the padding and the length, and the second packs groups of four symbols into bytes,
 * relying on those checks. The optional-returning form runs the same decoder and drops the
 * message.
 */
#include "core/base64.h"

#include <array>

#include "core/text.h"

namespace tav {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Real table values are 0 to 63, so 0xFF cannot clash with a symbol's value.
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& v : table) v = kInvalid;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kDecode = make_decode_table();

// Printable ASCII is quoted as is; anything else by its byte value, so that a
// message never carries a broken UTF-8 sequence.
std::string describe_symbol(unsigned char c) {
    if (c >= 0x21 && c <= 0x7E) return fmt("'{}'", static_cast<char>(c));
    static constexpr std::string_view hex = "0123456789ABCDEF";
    std::string out = "byte 0x";
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0x0F]);
    return out;
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, read from the top as four 6-bit indexes: 01 02 03 gives 0, 16,
        // 8, 3, hence "AQID".
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        // Eight bits fill one symbol and the top two bits of the next; the other four stay zero,
        // as the decoder demands. 0xFF gives indexes 63 and 48, hence "/w==".
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        // Sixteen bits need three symbols, the last with its low two bits zero.
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_explained(std::string_view text) {
    // Symbols are checked before the length so that a stray character is named
    // with its place even in text of the wrong length.
    std::size_t pad = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=') {
            ++pad;
            continue;
        }
        // A symbol after "=" means the padding came too early. The run of "=" ends just before i,
        // so i - pad is where it starts: "AB=C" fails at i = 3 with pad 1 and reports offset 2.
        if (pad > 0) return std::unexpected(fmt("invalid padding at offset {}", i - pad));
        if (kDecode[c] == kInvalid) {
            return std::unexpected(fmt("invalid symbol {} at offset {}", describe_symbol(c), i));
        }
    }
    if (text.size() % 4 != 0) return std::unexpected(std::string("invalid length"));
    // Keeps 4 - pad below at 2 or more; "====" has a valid length but stops here, with offset 0.
    if (pad > 2) return std::unexpected(fmt("invalid padding at offset {}", text.size() - pad));

    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    // Empty text passes the checks and has no groups, so it decodes to an empty vector, not to an
    // error.
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t at = g * 4;
        const bool last = g + 1 == groups;
        const std::size_t symbols = last ? 4 - pad : 4;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // Padding counts as zero bits, so v always holds 24 bits and the bytes sit at the same
            // shifts in each case.
            const std::uint32_t sextet = k < symbols ? kDecode[static_cast<unsigned char>(text[at + k])] : 0U;
            v = (v << 6) | sextet;
        }
        // "QQ==" gives v = 0x410000 and the byte 0x41; "QR==" gives 0x411000 and is refused, since
        // it would decode to the same byte.
        if (symbols == 2) {
            // One byte: the second symbol's low four bits would be dropped.
            if ((v & 0x00FFFF) != 0) {
                return std::unexpected(fmt("invalid last symbol {} at offset {}",
                                           describe_symbol(static_cast<unsigned char>(text[at + 1])),
                                           at + 1));
            }
            out.push_back(static_cast<std::uint8_t>(v >> 16));
        } else if (symbols == 3) {
            // Here the third symbol's low two bits must be zero: "AAE=" gives 0x000100 and passes,
            // "AAB=" gives 0x000040 and fails.
            if ((v & 0x0000FF) != 0) {
                return std::unexpected(fmt("invalid last symbol {} at offset {}",
                                           describe_symbol(static_cast<unsigned char>(text[at + 2])),
                                           at + 2));
            }
            out.push_back(static_cast<std::uint8_t>(v >> 16));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        } else {
            out.push_back(static_cast<std::uint8_t>(v >> 16));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    auto decoded = base64_decode_explained(text);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

}  // namespace tav
