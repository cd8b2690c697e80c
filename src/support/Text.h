#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/Bytes.h"

// Unicode text helpers with the platform's semantics, on ICU. All texts are UTF-8; invalid
// sequences are read as U+FFFD.
namespace parlendo::text {

// User-perceived characters (extended grapheme clusters): "e\u0301" and "\r\n" count 1.
std::size_t graphemeCount(std::string_view s);

// Trims the White_Space set (spaces, tabs, line breaks, U+0085, U+2028, U+2029) from both ends,
// by code point; the bytes in between are kept as they are.
std::string trimWhitespaceAndNewlines(std::string_view s);
// Trims only Zs and tab, leaving line breaks.
std::string trimWhitespace(std::string_view s);
bool isWhitespaceOrNewline(char32_t c);
bool isWhitespace(char32_t c);
// The White_Space characters of ASCII: space, tab and the line breaks. For the ASCII fast paths.
constexpr bool isAsciiWhitespace(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}
// Every byte below 0x80: each character is one byte, and cases and spaces are ASCII's.
bool isAscii(std::string_view s);

// Full case mapping in the root locale (no process locale): "ß" upper-cases to "SS".
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

// Case-insensitive containment with full case folding. An empty needle is never contained, as
// with the platform's range search.
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);

// The non-empty pieces between white-space or line-break grapheme clusters.
std::vector<std::string> wordSplit(std::string_view s);
// How many pieces wordSplit finds, without making them.
std::size_t wordCount(std::string_view s);

// The text when it has at most maxCharacters code points; otherwise its first maxCharacters - 1
// and "…". For texts from servers, which may be of any size, before they are shown, stored
// or logged.
std::string truncated(std::string_view s, std::size_t maxCharacters);
// How much of a message from a server is kept: far more than any honest one says.
inline constexpr std::size_t kServerMessageCharacters = 1000;

// NFC normalisation, for comparing user text.
std::string nfc(std::string_view s);

// The bytes as text when they are valid UTF-8, else nothing.
std::optional<std::string> validUtf8(std::string_view bytes);
inline std::optional<std::string> validUtf8(const Bytes& bytes) {
    return validUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
bool isValidUtf8(std::string_view bytes);

// Decodes UTF-8 into code points (invalid sequences become U+FFFD) and back.
std::u32string toUtf32(std::string_view s);
std::string toUtf8(std::u32string_view s);

// Letter, mark or digit (general categories L*, M*, N*).
bool isAlphanumeric(char32_t c);

}  // namespace parlendo::text
