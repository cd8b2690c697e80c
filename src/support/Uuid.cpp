#include "support/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include <uuid/uuid.h>

namespace parlendo {
namespace {

constexpr std::size_t kTextLength = 36;

bool isHyphenPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

Uuid Uuid::random() {
    Uuid result;
    // getrandom directly: libuuid's generator costs about ten times as much per id, and every log
    // entry takes one. Requests of 16 bytes are never cut short once the pool is ready.
    ssize_t got;
    do {
        got = ::getrandom(result.bytes_.data(), result.bytes_.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(result.bytes_.size())) {
        uuid_generate_random(result.bytes_.data());
        return result;
    }
    result.bytes_[6] = static_cast<std::uint8_t>((result.bytes_[6] & 0x0F) | 0x40);  // version 4
    result.bytes_[8] = static_cast<std::uint8_t>((result.bytes_[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return result;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // Checked here as well as by libuuid, whose digit test follows the process locale.
    if (text.size() != kTextLength) return std::nullopt;
    for (std::size_t i = 0; i < kTextLength; ++i) {
        if (isHyphenPosition(i) ? text[i] != '-' : !isHexDigit(text[i])) return std::nullopt;
    }
    char terminated[kTextLength + 1];
    std::memcpy(terminated, text.data(), kTextLength);
    terminated[kTextLength] = '\0';
    Uuid result;
    if (uuid_parse(terminated, result.bytes_.data()) != 0) return std::nullopt;
    return result;
}

std::string Uuid::upper() const {
    char text[kTextLength + 1];
    uuid_unparse_upper(bytes_.data(), text);
    return std::string(text, kTextLength);
}

std::string Uuid::lower() const {
    char text[kTextLength + 1];
    uuid_unparse_lower(bytes_.data(), text);
    return std::string(text, kTextLength);
}

}  // namespace parlendo
