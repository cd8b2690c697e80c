/*
 * Turns bytes into padded base64 text and back. Encoding runs in stages over one output buffer: on
 * x86-64 a vector kernel takes a prefix if the processor supports it, the table encoder takes the
 * remaining whole groups of three bytes, and encodeBase64 itself writes the last one or two bytes
 * with padding. Each kernel returns how many input bytes it consumed, and the next output position
 * follows from that. Decoding is one scalar pass that gives up at the first bad symbol.
 */
#include "support/Base64.h"

#include <array>
#include <cstring>

#include "support/Base64Kernels.h"

namespace parlendo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// "=" and the other bytes outside the alphabet stay kInvalid, which no 6-bit value can equal.
constexpr std::array<std::uint8_t, 256> kDecodeTable = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}();

// The two symbols of each 12-bit value, so that a group of three bytes takes two look-ups.
constexpr std::array<std::array<char, 2>, 4096> kPairs = [] {
    std::array<std::array<char, 2>, 4096> table{};
    for (std::size_t v = 0; v < table.size(); ++v) table[v] = {kAlphabet[v >> 6], kAlphabet[v & 0x3F]};
    return table;
}();

}  // namespace

std::size_t base64kernel::encodeWithTable(const std::uint8_t* data, std::size_t size, char* out) {
    const std::size_t whole = size / 3 * 3;
    for (std::size_t i = 0; i < whole; i += 3, out += 4) {
        // The bytes "Man" make 0x4D616E, whose halves 0x4D6 and 0x16E look up "TW" and "Fu".
        const std::uint32_t triple =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        std::memcpy(out, kPairs[triple >> 12].data(), 2);
        std::memcpy(out + 2, kPairs[triple & 0xFFF].data(), 2);
    }
    return whole;
}

std::size_t base64EncodedLength(std::size_t inputBytes) {
    // Rounds up to whole groups: 0 bytes give 0 characters, 1 gives 4 and 4 give 8.
    return (inputBytes + 2) / 3 * 4;
}

void encodeBase64(const std::uint8_t* data, std::size_t size, char* out) {
    std::size_t done = 0;
#if defined(__x86_64__)
    if (base64kernel::avx2Supported()) {
        done = base64kernel::encodeAvx2(data, size, out);
    } else if (base64kernel::sse41Supported()) {
        done = base64kernel::encodeSse41(data, size, out);
    }
#endif
    // Of 40 bytes, AVX2 does 24 and the table 15, leaving one for the tail: 32 + 20 + 4
    // characters.
    out += done / 3 * 4;
    const std::size_t whole = done + base64kernel::encodeWithTable(data + done, size - done, out);
    out += (whole - done) / 3 * 4;
    const std::size_t rest = size - whole;
    if (rest == 0) return;
    // Absent bytes count as zero bits, so the single byte 0x4D becomes "TQ==".
    const std::uint32_t tail =
        (std::uint32_t{data[whole]} << 16) | (rest == 2 ? std::uint32_t{data[whole + 1]} << 8 : 0);
    out[0] = kAlphabet[tail >> 18];
    out[1] = kAlphabet[(tail >> 12) & 0x3F];
    out[2] = rest == 2 ? kAlphabet[(tail >> 6) & 0x3F] : '=';
    out[3] = '=';
}

void appendBase64(std::string& out, const std::uint8_t* data, std::size_t size) {
    const std::size_t start = out.size();
    // data must not point into out, since growing the string may move its buffer.
    out.resize(start + base64EncodedLength(size));
    encodeBase64(data, size, out.data() + start);
}

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
    std::string out;
    appendBase64(out, data, size);
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // "TQ==" gives 3 - 2 = 1 byte; empty text gives an empty result, not a failure.
    Bytes out(text.size() / 4 * 3 - padding);
    std::uint8_t* o = out.data();
    const std::size_t groups = text.size() / 4;
    for (std::size_t g = 0; g < groups; ++g) {
        const bool last = g + 1 == groups;
        const std::size_t significant = last ? 4 - padding : 4;
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            std::uint8_t v = 0;
            if (k < significant) {
                v = kDecodeTable[static_cast<unsigned char>(text[g * 4 + k])];
                if (v == kInvalid) return std::nullopt;  // includes "=" before the end
            }
            // Padding shifts in as zeros, which keeps the bytes of a short group at their usual
            // bit positions.
            bits = (bits << 6) | v;
        }
        *o++ = static_cast<std::uint8_t>(bits >> 16);
        if (significant > 2) *o++ = static_cast<std::uint8_t>(bits >> 8);
        if (significant > 3) *o++ = static_cast<std::uint8_t>(bits);
    }
    return out;
}

}  // namespace parlendo
