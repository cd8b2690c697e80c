#include "support/Base64.h"

#include <array>

namespace parlendo {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> kDecodeTable = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(kInvalid);
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}();

}  // namespace

std::size_t base64EncodedLength(std::size_t inputBytes) {
    return (inputBytes + 2) / 3 * 4;
}

void appendBase64(std::string& out, const std::uint8_t* data, std::size_t size) {
    const std::size_t start = out.size();
    out.resize(start + base64EncodedLength(size));
    char* p = out.data() + start;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const std::uint32_t triple =
            (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
        p[0] = kAlphabet[triple >> 18];
        p[1] = kAlphabet[(triple >> 12) & 0x3F];
        p[2] = kAlphabet[(triple >> 6) & 0x3F];
        p[3] = kAlphabet[triple & 0x3F];
        p += 4;
    }
    const std::size_t rest = size - i;
    if (rest == 0) return;
    const std::uint32_t tail =
        (std::uint32_t{data[i]} << 16) | (rest == 2 ? std::uint32_t{data[i + 1]} << 8 : 0);
    p[0] = kAlphabet[tail >> 18];
    p[1] = kAlphabet[(tail >> 12) & 0x3F];
    p[2] = rest == 2 ? kAlphabet[(tail >> 6) & 0x3F] : '=';
    p[3] = '=';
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
            bits = (bits << 6) | v;
        }
        *o++ = static_cast<std::uint8_t>(bits >> 16);
        if (significant > 2) *o++ = static_cast<std::uint8_t>(bits >> 8);
        if (significant > 3) *o++ = static_cast<std::uint8_t>(bits);
    }
    return out;
}

}  // namespace parlendo
