/*
 * Keeps the word replacements as one JSON array and applies them to transcripts. A local list with
 * words in it is used alone; an empty or unreadable one gives way to the account's words. Edits
 * load this effective list, change it and save it whole as the local one under a single hold of
 * mutex_, so the first edit made on top of account words also copies the others into the local
 * list.
 */
#include <algorithm>

#include "storage/SharedStorage.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kCustomWordsKey = "customWords";

}  // namespace

std::vector<WordReplacement> SharedStorage::loadLocalCustomWords() {
    std::lock_guard lock(mutex_);
    return loadLocalCustomWordsLocked();
}

// One element that cannot be decoded empties the whole result instead of leaving a gap. Nothing is
// written here, so the stored bytes stay until the next save.
std::vector<WordReplacement> SharedStorage::loadLocalCustomWordsLocked() {
    const std::optional<json::Json> stored = readJson(kCustomWordsKey);
    if (!stored || !stored->is_array()) return {};
    std::vector<WordReplacement> words;
    try {
        for (const json::Json& element : *stored) words.push_back(WordReplacement::fromJson(element));
    } catch (const DecodingError&) {
        return {};
    }
    return words;
}

void SharedStorage::saveCustomWords(const std::vector<WordReplacement>& words) {
    std::lock_guard lock(mutex_);
    saveCustomWordsLocked(words);
}

void SharedStorage::saveCustomWordsLocked(const std::vector<WordReplacement>& words) {
    json::Json array = json::Json::array();
    for (const WordReplacement& word : words) array.push_back(word.toJson());
    storeJson(kCustomWordsKey, array);
}

std::vector<WordReplacement> SharedStorage::effectiveCustomWords() {
    std::lock_guard lock(mutex_);
    return effectiveCustomWordsLocked();
}

std::vector<WordReplacement> SharedStorage::effectiveCustomWordsLocked() {
    std::vector<WordReplacement> local = loadLocalCustomWordsLocked();
    if (!local.empty()) return local;
    return accountCustomWordsLocked();
}

std::string SharedStorage::applyCustomWords(std::string_view text) {
    std::vector<WordReplacement> words;
    {
        std::lock_guard lock(mutex_);
        words = effectiveCustomWordsLocked();
    }
    // The replacement itself touches no stored state, so it runs without holding the storage.
    if (std::optional<std::string> applied = applyWordReplacements(text, words)) return std::move(*applied);
    // Half-applied chains would leave a text nobody dictated; the transcript as heard is kept whole.
    log_.log("storage.customWords.growthLimited", PipelineLogLevel::warning, "transcription", std::nullopt,
             "Custom words would grow the text beyond its limit; the text was left as it was",
             {{"textBytes", PipelineLogValue::integer(static_cast<std::int64_t>(text.size()))},
              {"wordCount", PipelineLogValue::integer(static_cast<std::int64_t>(words.size()))}},
             LogSite("applyCustomWords(to:)"));
    return std::string(text);
}

// An existing word for the same original is replaced, not doubled: with "teh" stored, adding "Teh"
// removes the old word and appends the new one at the end under a fresh id.
void SharedStorage::addCustomWord(std::string_view original, std::string_view replacement) {
    std::lock_guard lock(mutex_);
    std::vector<WordReplacement> words = effectiveCustomWordsLocked();
    // Only lower-cased for this comparison (blanks count); canonically equivalent texts are equal.
    const std::string lowered = text::nfc(text::lowercased(original));
    std::erase_if(words, [&](const WordReplacement& word) { return text::nfc(word.original) == lowered; });
    words.emplace_back(Uuid::random(), original, replacement);
    saveCustomWordsLocked(words);
}

void SharedStorage::updateCustomWord(const Uuid& id, std::string_view original,
                                     std::string_view replacement) {
    std::lock_guard lock(mutex_);
    std::vector<WordReplacement> words = effectiveCustomWordsLocked();
    auto found =
        std::find_if(words.begin(), words.end(), [&](const WordReplacement& word) { return word.id == id; });
    // An unknown id returns before the save, so account words are not copied into the local list
    // for an update that changes nothing.
    if (found == words.end()) return;
    *found = WordReplacement(id, original, replacement);
    saveCustomWordsLocked(words);
}

// Taking away the last word saves an empty list, after which effectiveCustomWordsLocked turns to
// the account's words again.
void SharedStorage::removeCustomWord(const Uuid& id) {
    std::lock_guard lock(mutex_);
    std::vector<WordReplacement> words = effectiveCustomWordsLocked();
    std::erase_if(words, [&](const WordReplacement& word) { return word.id == id; });
    saveCustomWordsLocked(words);
}

}  // namespace parlendo
