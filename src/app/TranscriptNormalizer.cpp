#include "app/TranscriptNormalizer.h"

#include <array>
#include <memory>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "support/Text.h"

namespace parlendo {
namespace {

// One compiled pattern with its replacement template. Compiled once per process: a pattern is
// immutable and may hand out matchers to several threads at once.
struct Pass {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

Pass compile(const char16_t* pattern, const char16_t* replacement) {
    UErrorCode status = U_ZERO_ERROR;
    Pass pass{std::unique_ptr<icu::RegexPattern>(icu::RegexPattern::compile(pattern, 0, status)),
              icu::UnicodeString(replacement)};
    if (U_FAILURE(status)) pass.pattern.reset();
    return pass;
}

const std::array<Pass, 6>& passes() {
    static const std::array<Pass, 6> table{
        // Every kind of line break becomes one line feed, so the passes below see a single kind.
        compile(u"\\r\\n|[\\r\\u000b\\u000c\\u0085\\u2028\\u2029]", u"\n"),
        // White space within a line: runs collapse to one space, and none stays at either end of
        // a line. The line breaks themselves are the text's shape (paragraphs, list items).
        compile(u"[^\\S\\n]+", u" "),
        compile(u" ?\\n ?", u"\n"),
        // At most one empty line between paragraphs.
        compile(u"\\n{3,}", u"\n\n"),
        compile(u" ([.,!?;:])", u"$1"),
        // A mark followed directly by something else gets one space, except inside a run of marks
        // ("...", "?!") and between two digits ("3.14", "12:30", "1,000"): a space there would
        // change what was said.
        compile(u"([.,!?;:])(?=[^\\s.,!?;:])(?!(?<=\\d.)\\d)", u"$1 "),
    };
    return table;
}

// Every non-overlapping match, left to right, replaced through the template. The input stays
// alive for the matcher's whole life, as ICU requires.
icu::UnicodeString replaceAll(const Pass& pass, const icu::UnicodeString& input) {
    if (!pass.pattern) return input;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pass.pattern->matcher(input, status));
    if (U_FAILURE(status)) return input;
    icu::UnicodeString result = matcher->replaceAll(pass.replacement, status);
    return U_SUCCESS(status) ? result : input;
}

}  // namespace

void TranscriptNormalizer::prepare() { passes(); }

std::string TranscriptNormalizer::normalize(std::string_view text) {
    icu::UnicodeString current = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    for (const Pass& pass : passes()) current = replaceAll(pass, current);
    std::string utf8;
    current.toUTF8String(utf8);
    return text::trimWhitespaceAndNewlines(utf8);
}

}  // namespace parlendo
