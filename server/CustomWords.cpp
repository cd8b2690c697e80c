/*
 * Rewrites a transcript with the user's word list, one full pass over the text per word. Because
 * each pass reads the result of the one before, a later entry can match text that an earlier
 * replacement put in.
 */
#include "server/CustomWords.h"

namespace parlendo::standin {

namespace {

bool isWordByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

char foldAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Needs at <= text.size(), or the unsigned subtraction would wrap.
bool equalsAt(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (foldAscii(text[at + i]) != foldAscii(word[i])) return false;
    }
    return true;
}

std::string replaceWord(std::string_view text, const CustomWord& word) {
    const std::string_view original = word.original;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        // Boundaries are read from the input, not from out, so a replacement just written can't
        // affect the next match. With "cat", "Cat, concat" changes only in its first word.
        const bool startsWord = at == 0 || !isWordByte(static_cast<unsigned char>(text[at - 1]));
        const std::size_t after = at + original.size();
        if (startsWord && equalsAt(text, at, original) &&
            (after == text.size() || !isWordByte(static_cast<unsigned char>(text[after])))) {
            out += word.replacement;
            at = after;
        } else {
            out += text[at++];
        }
    }
    return out;
}

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string applyCustomWords(std::string_view text, const std::vector<CustomWord>& words) {
    std::string result(text);
    for (const CustomWord& word : words) {
        if (!isBlank(word.original)) result = replaceWord(result, word);
    }
    return result;
}

}  // namespace parlendo::standin
