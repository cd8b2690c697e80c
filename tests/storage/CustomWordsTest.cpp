/*
 * Covers custom word replacement at two levels: the applyWordReplacements function on its own, and
 * the storage that chooses which list to apply. The storage uses the local list if it has entries,
 * and otherwise the cached words of the signed-in account. Edits start from whichever list is in
 * effect and save the result as the local one. The constructor of WordReplacement normalises its
 * text, so tests that need raw entries fill in the fields themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/StorageFixture.h"

namespace parlendo {
namespace {

WordReplacement word(std::string_view original, std::string_view replacement) {
    return WordReplacement(Uuid::random(), original, replacement);
}

// An entry as stored data may hold it, not normalised.
WordReplacement rawWord(std::string original, std::string replacement) {
    // Setting the fields directly bypasses the constructor, which would trim a blank original to
    // an empty one.
    WordReplacement entry;
    entry.id = Uuid::random();
    entry.original = std::move(original);
    entry.replacement = std::move(replacement);
    return entry;
}

// Only spaces and tabs are trimmed, so the line break stays and shields nothing but itself: the
// space after it still goes. Lower-casing applies to the original alone, because the replacement
// is inserted as written.
TEST(WordReplacementTest, NormalisesOriginalAndReplacementWithoutTouchingLineBreaks) {
    const WordReplacement entry(Uuid::random(), " \tGitHub\n ", "\t GitHub ");
    EXPECT_EQ(entry.original, "github\n");
    EXPECT_EQ(entry.replacement, "GitHub");
}

TEST(WordReplacementTest, AppliesWholeWordsCaseInsensitivelyInOrder) {
    struct Case {
        std::string name;
        std::vector<WordReplacement> words;
        std::string text;
        std::string expected;
    };
    // Entries run one after another over the whole text, so a later one also sees what an earlier
    // one inserted: "alpha beta" becomes "beta beta", then "gamma gamma". Originals match
    // literally between word boundaries, which is why "c++" matches before an x but not before a
    // space. Replacements are templates: $0 is the match, a backslash escapes the next character,
    // and a group that does not exist gives nothing.
    const std::vector<Case> cases{
        {"inserted as stored", {word("teh", "the")}, "Teh cat saw teh dog", "the cat saw the dog"},
        {"whole words only", {word("teh", "the")}, "tehran and steh", "tehran and steh"},
        {"chained entries", {word("alpha", "beta"), word("beta", "gamma")}, "alpha beta", "gamma gamma"},
        {"metacharacters are literal",
         {word("e.g", "for example")},
         "see e.g here, not eXg",
         "see for example here, not eXg"},
        {"pattern syntax is literal", {word("a|b(c)x", "X")}, "a|b(c)x a", "X a"},
        {"backslash E is literal", {word("x\\Ey", "Z")}, "x\\Ey", "Z"},
        {"trailing non-word character needs a word character after it",
         {word("c++", "C plus plus")},
         "c++ code and c++x",
         "c++ code and C plus plusx"},
        {"whole match template", {word("wow", "$0!")}, "Wow, WOW", "Wow!, WOW!"},
        {"escaped dollar and lone dollar", {word("price", "\\$5 $ each")}, "price", "$5 $ each"},
        {"missing group is empty", {word("one", "[$1]")}, "one", "[]"},
        {"trailing backslash dropped", {word("one", "two\\")}, "one", "two"},
        {"non-ASCII words", {word("naïve", "naive")}, "A NAÏVE plan", "A naive plan"},
        {"phrase",
         {word("new york", "New York")},
         "in new   york and NEW YORK",
         "in new   york and New York"},
        {"empty original skipped", {rawWord("", "X"), word("b", "c")}, "a b", "a c"},
        {"blank original skipped", {rawWord(" \t", "X")}, "a b", "a b"},
    };
    for (const Case& c : cases) EXPECT_EQ(applyWordReplacements(c.text, c.words), c.expected) << c.name;
}

class CustomWordsTest : public StorageTest {
  protected:
    // Words are cached as part of a snapshot that names its user, and they serve only while that
    // user is signed in.
    void cacheAccountWords(const std::string& userId, std::vector<AccountCustomWordSnapshot> words) {
        storage.saveBootstrapSnapshot(AccountBootstrapSnapshot{.userId = userId,
                                                               .settings = {.defaultFormatId = "",
                                                                            .appFormatRules = {},
                                                                            .experimentalFlags = {},
                                                                            .updatedAt = std::nullopt},
                                                               .customWords = std::move(words),
                                                               .history = {},
                                                               .refreshedAt = clock.now()});
    }
    // Returns "original>replacement" pairs in list order. Ids are left out, since a test cannot
    // predict those of added words.
    static std::vector<std::string> originals(const std::vector<WordReplacement>& words) {
        std::vector<std::string> result;
        for (const auto& entry : words) result.push_back(entry.original + ">" + entry.replacement);
        return result;
    }
};

// Eight words, each turning its letter into eight of the next: "a" would become 8^8 words (33 MB).
std::vector<WordReplacement> explodingChain() {
    std::vector<WordReplacement> words;
    // Runs from a to h, so the last entry produces the letter i, which no entry replaces. For a
    // the replacement is "b b b b b b b b".
    for (char letter = 'a'; letter < 'i'; ++letter) {
        std::string eight;
        for (int i = 0; i < 8; ++i) eight += std::string(i ? " " : "") + static_cast<char>(letter + 1);
        words.push_back(word(std::string(1, letter), eight));
    }
    return words;
}

TEST_F(CustomWordsTest, WordsThatWouldExplodeTheTextLeaveItAsItWasWithAWarning) {
    // Within the bound the same chain applies: two steps of it make 64 words.
    const std::vector<WordReplacement> chain = explodingChain();
    const std::optional<std::string> twoSteps = applyWordReplacements("a", std::span(chain).first(2));
    ASSERT_TRUE(twoSteps);
    // 64 single letters with 63 spaces between them make 127 characters.
    EXPECT_EQ(twoSteps->size(), 64u * 2 - 1);
    // An empty result means that the growth bound was exceeded; the caller then has to fall back
    // to the original text.
    EXPECT_FALSE(applyWordReplacements("a", chain));

    storage.saveCustomWords(chain);
    EXPECT_EQ(storage.applyCustomWords("a"), "a");
    const std::vector<PipelineLogEntry> entries = log.recentEntries(10);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].event, "storage.customWords.growthLimited");
    EXPECT_EQ(entries[0].level, PipelineLogLevel::warning);
    // Counts the entries in the list, not the words the text would have grown to.
    EXPECT_EQ(entries[0].metadata.at("wordCount"), PipelineLogValue::integer(8));
}

TEST_F(CustomWordsTest, LocalListRoundTripsAndUndecodableDataReadsAsEmpty) {
    const std::vector<WordReplacement> words{word("teh", "the"), word("Kube", "Kubernetes")};
    storage.saveCustomWords(words);
    EXPECT_EQ(storage.loadLocalCustomWords(), words);
    // Pins the stored form: compact JSON with the id as the first key.
    EXPECT_EQ(storedText("customWords").substr(0, 8), "[{\"id\":\"");

    // An invalid id, a missing field, an object in place of the list and an element of the wrong
    // type each make the whole list read as empty.
    for (const char* stored :
         {R"([{"id":"nope","original":"a","replacement":"b"}])",
          R"([{"id":"6F0E1D9C-3A4B-4C5D-8E9F-0A1B2C3D4E5F","original":"a"}])", "{}", "[1]"}) {
        storeText("customWords", stored);
        EXPECT_TRUE(storage.loadLocalCustomWords().empty()) << stored;
        // Reading leaves undecodable data where it is.
        EXPECT_EQ(storedText("customWords"), stored);
    }
    storage.saveCustomWords({});
    // An emptied list is stored as an empty array; the key is not removed.
    EXPECT_EQ(storedText("customWords"), "[]");
}

TEST_F(CustomWordsTest, AccountWordsServeOnlyWhenTheLocalListIsEmpty) {
    // Account words are stored as received and normalised when used: " TeH " matches "teh", and "
    // The " is inserted without its spaces.
    cacheAccountWords("user_1", {{.id = "x", .original = " TeH ", .replacement = " The "}});
    EXPECT_EQ(storage.applyCustomWords("teh end"), "teh end");  // nobody signed in

    signIn("user_1");
    EXPECT_EQ(storage.applyCustomWords("teh end"), "The end");
    // A missing key, an empty array and undecodable text all count as an empty local list.
    storeText("customWords", "[]");
    EXPECT_EQ(storage.applyCustomWords("teh end"), "The end");
    storeText("customWords", "garbage");
    EXPECT_EQ(storage.applyCustomWords("teh end"), "The end");

    // The lists are not merged: one local entry is enough to put the account's "teh" out of use.
    storage.saveCustomWords({word("end", "finish")});
    EXPECT_EQ(storage.applyCustomWords("teh end"), "teh finish");

    // The snapshot still belongs to user_1, so user_2 gets none of its words. The local list is
    // emptied first, or it would hide this.
    signIn("user_2");
    storage.saveCustomWords({});
    EXPECT_EQ(storage.applyCustomWords("teh end"), "teh end");
}

TEST_F(CustomWordsTest, EditsStartFromTheEffectiveList) {
    signIn("user_1");
    const Uuid accountId = Uuid::random();
    cacheAccountWords("user_1", {{.id = accountId.lower(), .original = "teh", .replacement = "the"},
                                 {.id = "not-a-uuid", .original = "kube", .replacement = "Kubernetes"}});

    // The account's words, changed, become the local list.
    storage.addCustomWord("  KUBE", "K8s");
    // The word whose account id is not a UUID is carried over too. The leading spaces keep the
    // added word from replacing the existing kube entry, although it is stored trimmed.
    EXPECT_EQ(originals(storage.loadLocalCustomWords()),
              (std::vector<std::string>{"teh>the", "kube>Kubernetes", "kube>K8s"}));
    // Without the spaces the add matches regardless of case, removes both kube entries and appends
    // the new one.
    storage.addCustomWord("Kube", "k8s");
    EXPECT_EQ(originals(storage.loadLocalCustomWords()), (std::vector<std::string>{"teh>the", "kube>k8s"}));
    // The account's id survives the copy into the local list, and the update and removal below
    // find the word by it.
    EXPECT_EQ(storage.loadLocalCustomWords().front().id, accountId);

    storage.updateCustomWord(accountId, " THA ", " that ");
    EXPECT_EQ(originals(storage.loadLocalCustomWords()), (std::vector<std::string>{"tha>that", "kube>k8s"}));
    storage.removeCustomWord(accountId);
    EXPECT_EQ(originals(storage.loadLocalCustomWords()), (std::vector<std::string>{"kube>k8s"}));
}

// The two edits differ in what they leave behind. An update that finds nothing does not write, so
// the account's words stay in effect; a removal saves the effective list regardless, which turns
// the account's words into a local copy.
TEST_F(CustomWordsTest, UpdateOfAnUnknownIdStoresNothingAndRemoveStoresTheListUnchanged) {
    signIn("user_1");
    cacheAccountWords("user_1", {{.id = "a", .original = "teh", .replacement = "the"}});
    storage.updateCustomWord(Uuid::random(), "x", "y");
    EXPECT_FALSE(defaults.object("customWords").has_value());
    storage.removeCustomWord(Uuid::random());
    EXPECT_EQ(originals(storage.loadLocalCustomWords()), (std::vector<std::string>{"teh>the"}));
}

}  // namespace
}  // namespace parlendo
