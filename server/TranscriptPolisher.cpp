/*
 * Turns a raw transcript into written text by fixed rules on its words. cleanWords() first drops
 * fillers and turns spoken punctuation into marks; the words left are then laid out as an email,
 * as notes, as formal text or as plain sentences. Marks stay attached to the end of their word, so
 * later steps find the end of a sentence from a word's last character and compare words through
 * bare(). Nothing is carried from one call to the next.
 */
#include "server/TranscriptPolisher.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "support/Text.h"
#include "support/Utf8.h"

namespace parlendo::standin {

namespace {

using Words = std::vector<std::string>;

constexpr std::string_view kMarks = ".,;:!?";
// A note of 12 words stays on one line; from 13 on it is split at its commas.
constexpr std::size_t kLongNoteWords = 12;

// Compared in the bare form, so "Um," is a filler too.
const std::set<std::string, std::less<>> kFillers = {"um", "uh", "uhm", "umm", "erm", "er", "hmm", "ah"};

// The words must be in bare form and at most two, since cleanWords() looks at no more than a pair.
struct SpokenMark {
    std::string_view words;
    std::string_view mark;
};
constexpr std::array<SpokenMark, 9> kSpokenMarks{{{"comma", ","},
                                                  {"period", "."},
                                                  {"full stop", "."},
                                                  {"question mark", "?"},
                                                  {"exclamation mark", "!"},
                                                  {"exclamation point", "!"},
                                                  {"colon", ":"},
                                                  {"semicolon", ";"},
                                                  {"semi colon", ";"}}};

// "Good morning" and its like are not here, because readGreeting() has to look at two words for
// them.
const std::set<std::string, std::less<>> kGreetings = {"hi", "hello", "dear", "hey", "greetings"};

// Sign-offs as written, longest first so that "best regards" wins over "regards".
constexpr std::array<std::string_view, 14> kSignOffs{
    "All the best", "Best regards", "Kind regards",    "Warm regards", "Best wishes",
    "Many thanks",  "Thank you",    "Yours sincerely", "Yours truly",  "Regards",
    "Thanks",       "Cheers",       "Sincerely",       "Best"};

// Words that never start a name after a greeting or a sign-off.
const std::set<std::string, std::less<>> kNotNames = {
    "i",   "i'm",    "i've",    "i'll", "i'd",   "we",    "just", "so",    "and", "but",
    "how", "thanks", "thank",   "hope", "it",    "this",  "that", "my",    "the", "a",
    "an",  "quick",  "please",  "can",  "could", "would", "will", "is",    "are", "was",
    "for", "to",     "you",     "your", "me",    "much",  "very", "again", "in",  "advance",
    "let", "let's",  "there's", "what", "when",  "as",    "with", "if"};

// The word must be in lower case with a plain apostrophe, the form expandContraction() looks up.
struct Contraction {
    std::string_view word;
    std::string_view expansion;
};
// Holds the words that the endings below would get wrong or miss: "can't" would become "ca not".
// There is no ending "'s", so a possessive such as "anna's" stays as it is.
constexpr std::array<Contraction, 19> kContractions{{{"can't", "cannot"},
                                                     {"won't", "will not"},
                                                     {"shan't", "shall not"},
                                                     {"ain't", "is not"},
                                                     {"let's", "let us"},
                                                     {"it's", "it is"},
                                                     {"that's", "that is"},
                                                     {"there's", "there is"},
                                                     {"here's", "here is"},
                                                     {"what's", "what is"},
                                                     {"where's", "where is"},
                                                     {"who's", "who is"},
                                                     {"he's", "he is"},
                                                     {"she's", "she is"},
                                                     {"how's", "how is"},
                                                     {"gonna", "going to"},
                                                     {"wanna", "want to"},
                                                     {"gotta", "have to"},
                                                     {"y'all", "you all"}}};
// Used when the table above has no entry: "don't" gives "do not", "they'd" gives "they would".
constexpr std::array<Contraction, 6> kContractionEndings{
    {{"n't", " not"}, {"'re", " are"}, {"'ve", " have"}, {"'ll", " will"}, {"'d", " would"}, {"'m", " am"}}};

// The typographic apostrophe reads as the plain one.
std::string plainApostrophes(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    for (std::size_t i = 0; i < word.size(); ++i) {
        // The apostrophe takes three bytes in UTF-8. Near the end of the word the piece is shorter
        // and simply does not match.
        if (word.substr(i, 3) == "\xE2\x80\x99") {
            out += '\'';
            // With the loop's own step this passes all three bytes.
            i += 2;
        } else {
            out += word[i];
        }
    }
    return out;
}

// Gives 2 for "what?!" and the full length for a word that is nothing but marks.
std::size_t trailingMarkCount(std::string_view word) {
    std::size_t count = 0;
    while (count < word.size() && kMarks.find(word[word.size() - 1 - count]) != std::string_view::npos)
        ++count;
    return count;
}

// Empty when the word is nothing but marks, so callers must allow for that.
std::string withoutMarks(std::string_view word) {
    return std::string(word.substr(0, word.size() - trailingMarkCount(word)));
}

bool endsWithAny(std::string_view word, std::string_view marks) {
    return !word.empty() && marks.find(word.back()) != std::string_view::npos;
}

// Lower case, plain apostrophes, no trailing marks: the form words are compared in.
std::string bare(std::string_view word) {
    // Makes "It’s!" and "it's" compare equal.
    return text::lowercased(plainApostrophes(withoutMarks(word)));
}

std::string capitalized(std::string_view word) {
    if (word.empty()) return {};
    // Takes the whole first character, which may be several bytes, so an accented letter is
    // changed as one; the rest of the word keeps its case.
    std::size_t length = utf8::sequenceLength(word.data(), word.data() + word.size());
    // When no length is found, one byte is taken, so the split still moves forward.
    if (length == 0) length = 1;
    return text::uppercased(word.substr(0, length)) + std::string(word.substr(length));
}

std::string joined(Words::const_iterator begin, Words::const_iterator end) {
    std::string out;
    for (auto it = begin; it != end; ++it) {
        if (!out.empty()) out += ' ';
        out += *it;
    }
    return out;
}

// A word is taken for a name unless it is listed in kNotNames or starts with something other than
// a letter or digit. The test for an empty key must come first, as front() needs a character.
bool isNameWord(std::string_view word) {
    const std::string key = bare(word);
    return !key.empty() && !kNotNames.contains(key) && text::isAlphanumeric(text::toUtf32(key).front());
}

// The view points into the constant table, so it stays valid.
std::optional<std::string_view> spokenMark(std::string_view words) {
    for (const SpokenMark& spoken : kSpokenMarks) {
        if (spoken.words == words) return spoken.mark;
    }
    return std::nullopt;
}

// Puts a mark after the last word, in place of any mark it already ends with.
void attachMark(Words& words, std::string_view mark) {
    // A mark spoken before any kept word has nothing to attach to and is dropped.
    if (words.empty()) return;
    // "hello." followed by a spoken question mark becomes "hello?", not "hello.?".
    words.back() = withoutMarks(words.back()) + std::string(mark);
}

// How many words the sign-off phrase takes at position at, or 0 when it is not there.
std::size_t signOffLength(const Words& words, std::size_t at, std::string_view phrase) {
    const Words parts = text::wordSplit(text::lowercased(phrase));
    // The position must not exceed the number of words, or this unsigned subtraction would wrap.
    if (words.size() - at < parts.size()) return 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Compared in the bare form, so "Best regards," also matches.
        if (bare(words[at + i]) != parts[i]) return 0;
    }
    return parts.size();
}

struct Greeting {
    std::string line = "Hello,";
    std::size_t wordCount = 0;  // words of the transcript it takes, name included
};

// "hi anna ..." opens with "Hi Anna,"; a transcript without a greeting gets "Hello,".
Greeting readGreeting(const Words& words) {
    // Needs at least one word; polish() returns before this when there are none.
    Greeting greeting;
    const std::string first = bare(words[0]);
    // "good" counts only with the time of day after it, so "good news" is no greeting.
    if (first == "good" && words.size() > 1 &&
        std::set<std::string>{"morning", "afternoon", "evening"}.contains(bare(words[1]))) {
        greeting.wordCount = 2;
    } else if (kGreetings.contains(first)) {
        greeting.wordCount = 1;
    }
    if (greeting.wordCount == 0) return greeting;
    Words line;
    for (std::size_t i = 0; i < greeting.wordCount; ++i) {
        // Bare words lose their case and marks: "GOOD Morning," becomes "Good morning", and the
        // comma is added once at the end.
        line.push_back(i == 0 ? capitalized(bare(words[i])) : bare(words[i]));
    }
    // A mark after the greeting ends it, so in "hi, anna called" the name belongs to the body.
    const bool closed = trailingMarkCount(words[greeting.wordCount - 1]) > 0;
    // A name is taken only if another word follows it: "hi anna" alone gives "Hi," with "Anna." as
    // the body.
    if (!closed && greeting.wordCount + 1 < words.size() && isNameWord(words[greeting.wordCount])) {
        // Also counts the name as used, so that the body starts after it.
        line.push_back(capitalized(withoutMarks(words[greeting.wordCount++])));
    }
    greeting.line = joined(line.begin(), line.end()) + ",";
    return greeting;
}

struct SignOff {
    std::string line = "Best regards,";
    std::string name{};
    std::size_t start = 0;  // where the sign-off begins; the end of the words when there is none
};

// A sign-off phrase followed by at most two name words, at or after bodyStart, closes the mail.
SignOff readSignOff(const Words& words, std::size_t bodyStart) {
    SignOff signOff{.start = words.size()};
    // Tries no name, then one word, then two, from the end. In "thanks anna lee" the phrase is
    // found with two, giving "Thanks," and "Anna Lee". The second condition keeps the name out of
    // the greeting and the subtraction from wrapping.
    for (std::size_t nameLength = 0; nameLength <= 2 && words.size() >= bodyStart + nameLength;
         ++nameLength) {
        const std::size_t nameStart = words.size() - nameLength;
        if (!std::all_of(words.begin() + nameStart, words.end(), isNameWord)) continue;
        for (std::string_view phrase : kSignOffs) {
            const std::size_t length = text::wordSplit(phrase).size();
            // The phrase must fit between the greeting and the name. This is tested first, because
            // nameStart - length would otherwise wrap.
            if (nameStart < bodyStart + length || signOffLength(words, nameStart - length, phrase) == 0)
                continue;
            Words name;
            for (std::size_t i = nameStart; i < words.size(); ++i)
                name.push_back(capitalized(withoutMarks(words[i])));
            // The start is where the phrase begins, so the body ends just before it.
            return {std::string(phrase) + ",", joined(name.begin(), name.end()), nameStart - length};
        }
    }
    return signOff;
}

// Works on the word without its marks and puts them back at the end: "can't," becomes "cannot,". A
// word without a contraction is returned unchanged.
std::string expandContraction(const std::string& word) {
    const std::size_t marks = trailingMarkCount(word);
    const std::string core = plainApostrophes(std::string_view(word).substr(0, word.size() - marks));
    const std::string key = text::lowercased(core);
    std::optional<std::string> expanded;
    for (const Contraction& contraction : kContractions) {
        if (key == contraction.word) expanded = std::string(contraction.expansion);
    }
    for (const Contraction& ending : kContractionEndings) {
        // The word must be longer than the ending, so that a stem is left. The first ending that
        // fits is used and the result is not searched again.
        if (!expanded && key.size() > ending.word.size() && key.ends_with(ending.word)) {
            expanded = core.substr(0, core.size() - ending.word.size()) + std::string(ending.expansion);
        }
    }
    if (!expanded) return word;
    // The table is in lower case, so a capital at the start is restored here: "Can't" gives
    // "Cannot".
    if (core != key && !core.empty() && core.front() != key.front()) *expanded = capitalized(*expanded);
    return *expanded + word.substr(word.size() - marks);
}

}  // namespace

std::string TranscriptPolisher::polish(std::string_view transcript, std::string_view structure) const {
    Words words = cleanWords(transcript);
    // A transcript of fillers alone gives an empty text, not a mail with greeting and sign-off.
    if (words.empty()) return {};
    if (structure == "email") return email(std::move(words));
    if (structure == "notes") return notes(words);
    if (structure == "formal") {
        Words formal = expandContractions(words);
        // Formal text has no exclamation marks; this runs before sentences(), which treats both
        // marks as an end.
        for (std::string& word : formal) std::replace(word.begin(), word.end(), '!', '.');
        return sentences(formal);
    }
    return sentences(words);  // text, social and anything unknown
}

TranscriptPolisher::Words TranscriptPolisher::cleanWords(std::string_view transcript) {
    const Words raw = text::wordSplit(transcript);
    Words words;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::string key = bare(raw[i]);
        // A mark attached to the filler goes with it.
        if (kFillers.contains(key)) continue;
        if (i + 1 < raw.size()) {
            // Pairs are tried before single words. Otherwise "semi colon" would keep "semi" as a
            // word and attach a colon to it.
            if (const auto mark = spokenMark(key + " " + bare(raw[i + 1]))) {
                attachMark(words, *mark);
                // Passes the second word of the pair, which has been used.
                ++i;
                continue;
            }
        }
        if (const auto mark = spokenMark(key)) {
            attachMark(words, *mark);
            continue;
        }
        // The word keeps its case and any mark it came with; the bare key serves for comparing
        // only.
        words.push_back(raw[i]);
        // Covers "i" and forms such as "i'm", which are capitals anywhere in a sentence.
        if (key == "i" || key.starts_with("i'")) words.back().front() = 'I';
    }
    return words;
}

std::string TranscriptPolisher::sentences(const Words& words) {
    std::string out;
    bool startsSentence = true;
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        out += startsSentence ? capitalized(word) : word;
        // Looks at the word as it stands, so a comma or colon does not bring a capital after it.
        startsSentence = endsWithAny(word, ".!?");
    }
    // An email may have no body between greeting and sign-off; it must not get a lone full stop.
    if (out.empty()) return out;
    // A text cut off at "send it," ends as "Send it."; a question or exclamation mark at the end
    // stays.
    if (endsWithAny(out, ",;:")) {
        out.back() = '.';
    } else if (!endsWithAny(out, ".!?")) {
        out += '.';
    }
    return out;
}

// "hi anna the report is ready thanks tom" gives "Hi Anna,", then "The report is ready.", then
// "Thanks," and "Tom" below it, with a blank line between the three parts.
std::string TranscriptPolisher::email(Words words) {
    const Greeting greeting = readGreeting(words);
    // Searching from the end of the greeting keeps the two from overlapping, so the range of the
    // body below is valid, though it may be empty.
    const SignOff signOff = readSignOff(words, greeting.wordCount);
    const std::string body =
        sentences(Words(words.begin() + greeting.wordCount, words.begin() + signOff.start));
    std::string out = greeting.line + "\n\n";
    if (!body.empty()) out += body + "\n\n";
    out += signOff.line;
    if (!signOff.name.empty()) out += "\n" + signOff.name;
    return out;
}

std::string TranscriptPolisher::notes(const Words& words) {
    // Starts with one empty item, since back() is used from the first word on.
    std::vector<Words> items(1);
    const auto endItem = [&items] {
        // Adds an item only after a filled one, so two breaks in a row leave no empty note between
        // them.
        if (!items.back().empty()) items.emplace_back();
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string key = bare(words[i]);
        const std::string next = i + 1 < words.size() ? bare(words[i + 1]) : std::string();
        // Both words of a spoken break are left out. The key "next" is empty after the last word,
        // so a closing "and" stays.
        if ((key == "and" && next == "then") || (key == "new" && next == "line")) {
            endItem();
            ++i;
            continue;
        }
        items.back().push_back(words[i]);
        // A comma does not end an item here; it matters only when the item turns out too long.
        if (endsWithAny(words[i], ".!?;")) endItem();
    }

    std::string out;
    const auto addLine = [&out](Words::const_iterator begin, Words::const_iterator end) {
        if (begin == end) return;
        std::string line = capitalized(joined(begin, end));
        while (endsWithAny(line, ".,;:!")) line.pop_back();
        // An item made of nothing but marks has been stripped to nothing and gets no bullet.
        if (line.empty()) return;
        if (!out.empty()) out += '\n';
        out += "- " + line;
    };
    for (const Words& item : items) {
        if (item.size() <= kLongNoteWords) {
            addLine(item.begin(), item.end());
            continue;
        }
        auto begin = item.begin();
        for (auto it = item.begin(); it != item.end(); ++it) {
            if (endsWithAny(*it, ",")) {
                // The word with the comma belongs to this line, and addLine() strips the comma.
                addLine(begin, it + 1);
                begin = it + 1;
            }
        }
        // Adds what follows the last comma; when the comma was at the very end the range is empty
        // and addLine() skips it.
        addLine(begin, item.end());
    }
    return out;
}

TranscriptPolisher::Words TranscriptPolisher::expandContractions(const Words& words) {
    Words out;
    for (const std::string& word : words) {
        // An expansion holds a space, so it is split again to keep one word per element: "don't"
        // becomes "do" and "not".
        for (std::string& part : text::wordSplit(expandContraction(word))) out.push_back(std::move(part));
    }
    return out;
}

}  // namespace parlendo::standin
