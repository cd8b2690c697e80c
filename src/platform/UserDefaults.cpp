#include "platform/UserDefaults.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace parlendo {
namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

bool isAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Position after leading white space and an optional sign; negative tells which sign was read.
std::size_t skipSpaceAndSign(std::string_view s, bool& negative) {
    std::size_t i = 0;
    while (i < s.size() && isAsciiSpace(s[i])) ++i;
    negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    return i;
}

// The integer at the start of the text (after white space and a sign), saturating; 0 when none.
std::int64_t leadingInteger(std::string_view s) {
    bool negative;
    std::size_t i = skipSpaceAndSign(s, negative);
    // Accumulate towards the sign so that the minimum value is reachable.
    std::int64_t value = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const int digit = s[i] - '0';
        if (negative) {
            if (value < (kInt64Min + digit) / 10) return kInt64Min;
            value = value * 10 - digit;
        } else {
            if (value > (kInt64Max - digit) / 10) return kInt64Max;
            value = value * 10 + digit;
        }
    }
    return value;
}

// from_chars leaves the value alone when the text is out of range; the decimal exponent the text
// spells tells overflow from underflow.
double outOfRange(std::string_view text) {
    const std::size_t e = std::min(text.find_first_of("eE"), text.size());
    const std::int64_t exponent =
        e < text.size() ? std::clamp<std::int64_t>(leadingInteger(text.substr(e + 1)), -1000000, 1000000) : 0;
    const std::string_view mantissa = text.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    // Zero is never out of range, so a non-zero digit exists.
    const std::size_t first = mantissa.find_first_of("123456789");
    const std::int64_t digitsBeforePoint = first < point ? static_cast<std::int64_t>(point - first)
                                                         : -static_cast<std::int64_t>(first - point - 1);
    return exponent + digitsBeforePoint > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// The decimal number at the start of the text: digits, an optional fraction and an optional
// exponent, after white space and a sign; 0 when none. Parsed without the process locale.
double leadingNumber(std::string_view s) {
    bool negative;
    const std::size_t start = skipSpaceAndSign(s, negative);
    std::size_t i = start;
    std::size_t mantissaDigits = 0;
    const auto skipDigits = [&] {
        for (; i < s.size() && isDigit(s[i]); ++i) ++mantissaDigits;
    };
    skipDigits();
    if (i < s.size() && s[i] == '.') {
        ++i;
        skipDigits();
    }
    if (mantissaDigits == 0) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(s.data() + start, s.data() + i, value);
    if (result.ec == std::errc::result_out_of_range) value = outOfRange(s.substr(start, i - start));
    return negative ? -value : value;
}

// Truncates toward zero, saturating at the 64-bit limits; NaN gives 0.
std::int64_t truncateSaturating(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return kInt64Max;
    if (v < -9223372036854775808.0) return kInt64Min;
    return static_cast<std::int64_t>(std::trunc(v));
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

template <typename T>
std::optional<T> ownKind(const UserDefaults& defaults, std::string_view key) {
    const auto value = defaults.object(key);
    if (!value) return std::nullopt;
    if (const T* v = value->getIf<T>()) return *v;
    return std::nullopt;
}

}  // namespace

bool UserDefaults::boolValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return false;
    if (const bool* b = value->getIf<bool>()) return *b;
    if (const std::int64_t* i = value->getIf<std::int64_t>()) return *i != 0;
    if (const double* d = value->getIf<double>()) return *d != 0.0;
    if (const std::string* s = value->getIf<std::string>()) {
        return equalsIgnoringAsciiCase(*s, "YES") || equalsIgnoringAsciiCase(*s, "true") ||
               leadingInteger(*s) != 0;
    }
    return false;
}

std::int64_t UserDefaults::integerValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0;
    if (const bool* b = value->getIf<bool>()) return *b ? 1 : 0;
    if (const std::int64_t* i = value->getIf<std::int64_t>()) return *i;
    if (const double* d = value->getIf<double>()) return truncateSaturating(*d);
    if (const std::string* s = value->getIf<std::string>()) return leadingInteger(*s);
    return 0;
}

double UserDefaults::doubleValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0.0;
    if (const bool* b = value->getIf<bool>()) return *b ? 1.0 : 0.0;
    if (const std::int64_t* i = value->getIf<std::int64_t>()) return static_cast<double>(*i);
    if (const double* d = value->getIf<double>()) return *d;
    if (const std::string* s = value->getIf<std::string>()) return leadingNumber(*s);
    return 0.0;
}

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (const std::string* s = value->getIf<std::string>()) return *s;
    if (const std::int64_t* i = value->getIf<std::int64_t>()) return std::to_string(*i);
    // The shortest text that reads back as the same number.
    if (const double* d = value->getIf<double>()) return fmt::format("{}", *d);
    // Booleans are numbers on the platform, with the text forms "1" and "0".
    if (const bool* b = value->getIf<bool>()) return *b ? "1" : "0";
    return std::nullopt;
}

std::optional<Bytes> UserDefaults::dataValue(std::string_view key) const {
    return ownKind<Bytes>(*this, key);
}

std::optional<PropertyArray> UserDefaults::arrayValue(std::string_view key) const {
    return ownKind<PropertyArray>(*this, key);
}

std::optional<PropertyDictionary> UserDefaults::dictionaryValue(std::string_view key) const {
    return ownKind<PropertyDictionary>(*this, key);
}

}  // namespace parlendo
