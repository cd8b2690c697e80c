#include "support/Text.h"

#include <climits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "support/FoldedCase.h"
#include "support/Utf8.h"

namespace parlendo::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// ICU counts lengths in int32_t; no text this program handles comes near that.
std::int32_t icuLength(std::string_view s) {
    return s.size() > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(s.size());
}

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), icuLength(s)));
}

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool isWellFormed(std::string_view s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int32_t length = icuLength(s);
    for (std::int32_t at = 0; at < length;) {
        UChar32 c;
        U8_NEXT(bytes, at, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& u) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return nullptr;
    breaks->setText(u);
    return breaks;
}

template <typename InSet>
std::string trimmed(std::string_view s, InSet inSet) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int32_t length = icuLength(s);
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, next, length, c);
        if (!inSet(static_cast<char32_t>(c))) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV_OR_FFFD(bytes, begin, previous, c);
        if (!inSet(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return std::string(s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool isAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

std::size_t graphemeCount(std::string_view s) {
    if (isAscii(s)) {
        // In ASCII only "\r\n" joins two characters into one.
        std::size_t count = s.size();
        for (std::size_t i = 1; i < s.size(); ++i) {
            if (s[i - 1] == '\r' && s[i] == '\n') --count;
        }
        return count;
    }
    const icu::UnicodeString u = fromUtf8(s);
    const auto breaks = characterBreaks(u);
    if (!breaks) return static_cast<std::size_t>(u.countChar32());
    std::size_t count = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::string truncated(std::string_view s, std::size_t maxCharacters) {
    // A text of no more bytes than the limit cannot have more code points.
    if (s.size() <= maxCharacters) return std::string(s);
    if (maxCharacters == 0) return {};
    std::size_t starts = 0;  // code points begun so far: every byte but a continuation byte
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (++starts == maxCharacters) {
            // Room for one more: the rest fits only when this is the last code point.
            std::size_t next = i + 1;
            while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
            if (next == s.size()) return std::string(s);
            return std::string(s.substr(0, i)) + "\u2026";
        }
    }
    return std::string(s);
}

bool isWhitespaceOrNewline(char32_t c) {
    return isWhitespace(c) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespace(char32_t c) {
    return c == 0x09 || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string trimWhitespaceAndNewlines(std::string_view s) {
    return trimmed(s, isWhitespaceOrNewline);
}

std::string trimWhitespace(std::string_view s) {
    return trimmed(s, isWhitespace);
}

std::string lowercased(std::string_view s) {
    return toUtf8(fromUtf8(s).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view s) {
    return toUtf8(fromUtf8(s).toUpper(icu::Locale::getRoot()));
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    // An empty needle is found nowhere, as with the platform's range search.
    if (needle.empty()) return false;
    // Valid UTF-8 on both sides: a byte match starts and ends on whole characters.
    return foldedCase(haystack).find(foldedCase(needle)) != std::string::npos;
}

std::string foldedCase(std::string_view s) {
    std::string folded;
    folded.reserve(s.size());
    appendFoldedCase(s, folded);
    return folded;
}

void appendFoldedCase(std::string_view s, std::string& folded) {
    // Each character folds on its own, and an ASCII one only from A-Z: the runs of other
    // characters go through ICU, the rest of a mostly ASCII text is folded here.
    icu::StringByteSink<std::string> sink(&folded);
    std::size_t at = 0;
    while (at < s.size()) {
        std::size_t end = at;
        while (end < s.size() && static_cast<unsigned char>(s[end]) < 0x80) ++end;
        const std::size_t asciiFrom = folded.size();
        folded.append(s, at, end - at);
        for (auto c = folded.begin() + static_cast<std::ptrdiff_t>(asciiFrom); c != folded.end(); ++c) {
            if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
        }
        at = end;
        while (end < s.size() && static_cast<unsigned char>(s[end]) >= 0x80) ++end;
        if (end == at) continue;
        const std::string_view run = s.substr(at, end - at);
        at = end;
        // Folded from the UTF-8 as it stands, making no other text on the way; a byte that does not
        // read as a character reads, as everywhere else, as the replacement character.
        const std::size_t runFrom = folded.size();
        UErrorCode status = U_ZERO_ERROR;
        if (isWellFormed(run)) {
            icu::CaseMap::utf8Fold(U_FOLD_CASE_DEFAULT, icu::StringPiece(run.data(), icuLength(run)), sink,
                                   nullptr, status);
            if (U_SUCCESS(status)) continue;
            folded.resize(runFrom);
        }
        folded += toUtf8(fromUtf8(run).foldCase(U_FOLD_CASE_DEFAULT));
    }
}

std::vector<std::string> wordSplit(std::string_view s) {
    std::vector<std::string> words;
    const icu::UnicodeString u = fromUtf8(s);
    const auto breaks = characterBreaks(u);
    if (!breaks) return words;
    std::int32_t wordStart = 0;
    for (std::int32_t start = breaks->first(), end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        // A cluster separates words when its first code point does.
        if (!isWhitespaceOrNewline(static_cast<char32_t>(u.char32At(start)))) continue;
        if (start > wordStart) words.push_back(toUtf8(u.tempSubStringBetween(wordStart, start)));
        wordStart = end;
    }
    if (u.length() > wordStart) words.push_back(toUtf8(u.tempSubStringBetween(wordStart)));
    return words;
}

std::size_t wordCount(std::string_view s) {
    // As wordSplit cuts, counting the pieces instead of making them, and without a break iterator:
    // only where clusters start matters, and what starts one is known from a character and the one
    // before it. A cluster that a rule for non-separators alone continues (Hangul syllables,
    // regional indicator pairs, emoji joined by ZWJ) follows a non-separator anyway, and CR LF is
    // white space either way, so those are taken as starting afresh, which counts the same.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int32_t length = icuLength(s);
    std::size_t words = 0;
    bool inWord = false;
    std::int32_t previousBreak = U_GCB_CONTROL;  // nothing before the text joins its first cluster
    const auto asciiBreak = [](UChar32 c) -> std::int32_t {
        return c == '\r'               ? U_GCB_CR
               : c == '\n'             ? U_GCB_LF
               : c < 0x20 || c == 0x7F ? U_GCB_CONTROL
                                       : U_GCB_OTHER;
    };
    for (std::int32_t at = 0; at < length;) {
        // Most characters of dictated text are ASCII, taken here a run at a time without decoding or a
        // look-up: each starts a cluster of its own unless a prepending character came before it.
        if (previousBreak != U_GCB_PREPEND && bytes[at] < 0x80) {
            for (; at < length && bytes[at] < 0x80; ++at) {
                const bool separator = isAsciiWhitespace(bytes[at]);
                words += !separator && !inWord ? 1 : 0;
                inWord = !separator;
            }
            previousBreak = asciiBreak(bytes[at - 1]);
            continue;
        }
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, at, length, c);
        const std::int32_t kind =
            c < 0x80 ? asciiBreak(c) : u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        const bool control = kind == U_GCB_CONTROL || kind == U_GCB_CR || kind == U_GCB_LF;
        const bool afterControl =
            previousBreak == U_GCB_CONTROL || previousBreak == U_GCB_CR || previousBreak == U_GCB_LF;
        const bool continues =
            (!afterControl && (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK)) ||
            (previousBreak == U_GCB_PREPEND && !control);
        if (!continues) {
            const bool separator =
                c < 0x80 ? isAsciiWhitespace(c) : isWhitespaceOrNewline(static_cast<char32_t>(c));
            if (!separator && !inWord) ++words;
            inWord = !separator;
        }
        previousBreak = kind;
    }
    return words;
}

std::string nfc(std::string_view s) {
    if (isAscii(s)) return std::string(s);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return toUtf8(fromUtf8(s));
    icu::UnicodeString result = normalizer->normalize(fromUtf8(s), status);
    return U_SUCCESS(status) ? toUtf8(result) : toUtf8(fromUtf8(s));
}

bool isValidUtf8(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p < end) {
        const std::size_t length = utf8::sequenceLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

std::optional<std::string> validUtf8(std::string_view bytes) {
    if (!isValidUtf8(bytes)) return std::nullopt;
    return std::string(bytes);
}

std::u32string toUtf32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const std::int32_t length = icuLength(s);
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        out += static_cast<char32_t>(c);
    }
    return out;
}

std::string toUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char32_t c : s) appendUtf8(out, c);
    return out;
}

bool isAlphanumeric(char32_t c) {
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

}  // namespace parlendo::text
