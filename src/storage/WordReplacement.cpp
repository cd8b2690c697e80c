#include "storage/WordReplacement.h"

#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "support/ExpansionLimit.h"
#include "support/Text.h"

namespace parlendo {
namespace {

// Every ASCII character other than a letter or digit is escaped: ICU reads a backslash before
// such a character as that character, so the original matches literally, whatever it holds.
icu::UnicodeString literalPattern(const icu::UnicodeString& original) {
    icu::UnicodeString pattern(u"\\b");
    for (int32_t i = 0; i < original.length(); ++i) {
        const char16_t c = original.charAt(i);
        const bool asciiAlphanumeric =
            (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
        if (c < 0x80 && !asciiAlphanumeric) pattern.append(u'\\');
        pattern.append(c);
    }
    pattern.append(u"\\b");
    return pattern;
}

// The replacement template: "\x" is a literal x (a lone trailing backslash is dropped), "$" and a
// digit is that capture group (the patterns have none but the whole match, group 0, so other
// numbers give nothing), any other "$" is literal.
void appendExpanded(icu::UnicodeString& out, const icu::UnicodeString& replacement,
                    const icu::UnicodeString& matched) {
    int32_t i = 0;
    while (i < replacement.length()) {
        const char16_t c = replacement.charAt(i);
        if (c == u'\\') {
            i += 1;
            if (i < replacement.length()) {
                const UChar32 literal = replacement.char32At(i);
                out.append(literal);
                i = replacement.moveIndex32(i, 1);
            }
        } else if (c == u'$' && i + 1 < replacement.length() && replacement.charAt(i + 1) >= u'0' &&
                   replacement.charAt(i + 1) <= u'9') {
            if (replacement.charAt(i + 1) == u'0') out.append(matched);
            i += 2;
        } else {
            out.append(c);
            i += 1;
        }
    }
}

enum class Replacement { done, skipped, tooLong };

// Replaces every match in text. Skipped (text unchanged) when the pattern cannot be used; too long
// (text unchanged) as soon as the result would pass maxLength, before it grows any further.
Replacement replaceAll(icu::UnicodeString& text, const WordReplacement& word, std::size_t maxLength) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString original = icu::UnicodeString::fromUTF8(word.original);
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(literalPattern(original), UREGEX_CASE_INSENSITIVE, status));
    if (U_FAILURE(status)) return Replacement::skipped;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
    if (U_FAILURE(status)) return Replacement::skipped;

    const icu::UnicodeString replacement = icu::UnicodeString::fromUTF8(word.replacement);
    icu::UnicodeString result;
    int32_t copied = 0;
    while (matcher->find(status)) {
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        if (U_FAILURE(status)) return Replacement::skipped;
        result.append(text, copied, start - copied);
        appendExpanded(result, replacement, text.tempSubStringBetween(start, end));
        copied = end;
        if (static_cast<std::size_t>(result.length()) > maxLength) return Replacement::tooLong;
    }
    if (U_FAILURE(status)) return Replacement::skipped;
    result.append(text, copied, text.length() - copied);
    if (static_cast<std::size_t>(result.length()) > maxLength) return Replacement::tooLong;
    text = std::move(result);
    return Replacement::done;
}

}  // namespace

WordReplacement::WordReplacement(Uuid id, std::string_view original, std::string_view replacement)
    : id(id),
      original(text::trimWhitespace(text::lowercased(original))),
      replacement(text::trimWhitespace(replacement)) {}

json::Json WordReplacement::toJson() const {
    json::Json object = json::Json::object();
    object["id"] = id.upper();
    object["original"] = original;
    object["replacement"] = replacement;
    return object;
}

WordReplacement WordReplacement::fromJson(const json::Json& value) {
    if (!value.is_object()) throw DecodingError("WordReplacement: expected an object");
    WordReplacement word;
    word.id = json::requireUuid(value, "id");
    word.original = json::requireString(value, "original");
    word.replacement = json::requireString(value, "replacement");
    return word;
}

std::optional<std::string> applyWordReplacements(std::string_view text,
                                                 std::span<const WordReplacement> words) {
    if (words.empty()) return std::string(text);
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(text);
    const std::size_t maxLength = maxExpandedLength(static_cast<std::size_t>(current.length()));
    for (const WordReplacement& word : words) {
        if (text::trimWhitespace(text::lowercased(word.original)).empty()) continue;
        if (replaceAll(current, word, maxLength) == Replacement::tooLong) return std::nullopt;
    }
    std::string result;
    current.toUTF8String(result);
    return result;
}

}  // namespace parlendo
