/*
 * Writes a JSON tree as compact text straight into a caller's string. appendValue walks the tree
 * recursively and hands strings, keys and numbers to the append functions, which other writers can
 * also call directly. A value that has no JSON form makes its function return false, and that
 * result passes up through each level at once, leaving partial text behind. appendEncoded is the
 * place where this partial text is removed, and encode builds on it.
 */
#include "support/Json.h"

#include <array>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "support/Utf8.h"

namespace parlendo::json {
namespace {

// What appendString does with each byte: copy it, escape it, or validate a multi-byte sequence.
enum ByteClass : unsigned char { kCopy, kEscape, kMultiByte };

// Entries not set here stay zero, which is kCopy, so plain ASCII needs no further test.
constexpr std::array<unsigned char, 256> kByteClasses = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = kEscape;
    table['"'] = kEscape;
    table['\\'] = kEscape;
    table['/'] = kEscape;
    for (int c = 0x80; c < 0x100; ++c) table[c] = kMultiByte;
    return table;
}();

void appendEscape(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escape, sizeof escape);
        }
    }
}

// On false, out keeps whatever was written before the failing element, so callers must discard or
// cut it.
bool appendValue(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return true;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return true;
        case Json::value_t::number_integer:
            appendInt64(out, value.get<std::int64_t>());
            return true;
        // Kept apart from signed integers because values above the int64 maximum, such as
        // 18446744073709551615, would not survive a read as int64.
        case Json::value_t::number_unsigned: {
            const fmt::format_int digits(value.get<std::uint64_t>());
            out.append(digits.data(), digits.size());
            return true;
        }
        case Json::value_t::number_float:
            return appendDouble(out, value.get<double>());
        case Json::value_t::string:
            return appendString(out, value.get_ref<const std::string&>());
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                if (!appendValue(out, element)) return false;
            }
            out += ']';
            return true;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            // Members come in insertion order, since Json is ordered_json. Keys go through
            // appendString too, so a key with invalid UTF-8 fails the whole value.
            for (const auto& [key, element] : value.items()) {
                if (!first) out += ',';
                first = false;
                if (!appendString(out, key)) return false;
                out += ':';
                if (!appendValue(out, element)) return false;
            }
            out += '}';
            return true;
        }
        // Neither kind has a JSON text form.
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return false;
    }
    return false;
}

}  // namespace

bool appendString(std::string& out, std::string_view text) {
    // One pass: runs of plain bytes are copied in blocks, escapes written as they come, and
    // multi-byte sequences validated on the way. Base64 payloads make this the hot path.
    out.reserve(out.size() + text.size() + text.size() / 16 + 2);
    out += '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    // Start of the bytes accepted but not yet copied. For "a/b" the slash flushes "a", the escape
    // is written, and run moves to "b", which the append after the loop copies.
    const char* run = p;
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p);
        const unsigned char kind = kByteClasses[c];
        if (kind == kCopy) {
            ++p;
        } else if (kind == kMultiByte) {
            // A length of 0 means an invalid sequence. A valid one is skipped whole and stays in
            // the current run, so non-ASCII text is copied raw.
            const std::size_t length = utf8::sequenceLength(p, end);
            if (length == 0) return false;
            p += length;
        } else {
            out.append(run, static_cast<std::size_t>(p - run));
            appendEscape(out, c);
            // Steps past the escaped byte, so that the next run does not copy it a second time.
            run = ++p;
        }
    }
    out.append(run, static_cast<std::size_t>(p - run));
    out += '"';
    return true;
}

bool appendDouble(std::string& out, double value) {
    // JSON has no text for NaN or the infinities. The test comes before any write, so out is
    // unchanged on this failure.
    if (!std::isfinite(value)) return false;
    // The shortest text that reads back as the same double. "-0" would read back as the
    // integer 0 and lose its sign.
    if (value == 0.0 && std::signbit(value)) {
        out += "-0.0";
        return true;
    }
    fmt::format_to(std::back_inserter(out), "{}", value);
    return true;
}

void appendInt64(std::string& out, std::int64_t value) {
    // format_int formats into its own small buffer, which avoids a temporary string.
    const fmt::format_int digits(value);
    out.append(digits.data(), digits.size());
}

bool appendEncoded(std::string& out, const Json& value) {
    // Remembers the length so that a failure can be undone: an array of 1 and NaN stops after
    // "[1,", and the resize cuts those three characters while keeping the caller's earlier text.
    const std::size_t before = out.size();
    if (appendValue(out, value)) return true;
    out.resize(before);
    return false;
}

std::optional<std::string> encode(const Json& value) {
    std::string out;
    if (!appendEncoded(out, value)) return std::nullopt;
    return out;
}

}  // namespace parlendo::json
