#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/Bytes.h"

namespace parlendo {

// Standard alphabet, padded, no line breaks.
std::size_t base64EncodedLength(std::size_t inputBytes);
// Writes the encoding of [data, data + size) to out, base64EncodedLength(size) characters.
void encodeBase64(const std::uint8_t* data, std::size_t size, char* out);
// Appends the encoding of [data, data + size) to out (grows out once).
void appendBase64(std::string& out, const std::uint8_t* data, std::size_t size);
std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(std::string_view bytes) {
    return base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
// Strict: standard alphabet with padding; anything else gives nothing.
std::optional<Bytes> base64Decode(std::string_view text);

}  // namespace parlendo
