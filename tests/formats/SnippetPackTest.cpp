/*
 * Checks how a snippet pack is tidied, matched to the app in front, supplied by default and
 * stored. A pack's context decides how matches() treats the bundle identifier, and appBundlePrefix
 * comes into play for the appBundle context. Because that prefix is compared as held while the
 * identifier is compared without regard to case, normalized() has to lower-case it before a match
 * can succeed. The JSON tests fix the stored form and which input is refused.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "formats/SnippetPack.h"
#include "support/Json.h"

namespace parlendo {
namespace {

// Builds a valid, enabled pack with a fresh random id on each call, so two packs from here are not
// equal even with the same arguments.
SnippetPack pack(SnippetContext context, std::string prefix = "") {
    return SnippetPack{.id = Uuid::random(),
                       .name = "n",
                       .trigger = "[[t]]",
                       .replacement = "r",
                       .context = context,
                       .appBundlePrefix = std::move(prefix),
                       .isEnabled = true};
}

TEST(SnippetPackTest, NormalizedTrimsTextsAndLowerCasesThePrefix) {
    SnippetPack raw = pack(SnippetContext::appBundle, " \tCom.TinySpeck \n");
    raw.name = "  Name ";
    // The trailing U+2028 is a Unicode line separator, so trimming has to know more than ASCII
    // white space. The spaces inside the brackets are part of the trigger and stay.
    raw.trigger = "\n [[ my trigger ]]\u2028";
    raw.replacement = " Hi  There\t";
    // Set against the helper's true, so that the check below proves the flag is carried over and
    // not reset.
    raw.isEnabled = false;
    const SnippetPack normalized = raw.normalized();
    EXPECT_EQ(normalized.name, "Name");
    EXPECT_EQ(normalized.trigger, "[[ my trigger ]]");
    // Only the ends are trimmed; the double space in the middle survives.
    EXPECT_EQ(normalized.replacement, "Hi  There");
    EXPECT_EQ(normalized.appBundlePrefix, "com.tinyspeck");
    EXPECT_EQ(normalized.id, raw.id);
    EXPECT_EQ(normalized.context, SnippetContext::appBundle);
    EXPECT_FALSE(normalized.isEnabled);
}

// The context all matches even without a bundle identifier, while email without one does not.
// Mixed case in the identifier is no obstacle, as com.Microsoft.OUTLOOK shows. An empty prefix
// matches nothing, although by plain string rules every identifier starts with it.
TEST(SnippetPackTest, MatchesByContext) {
    struct Case {
        SnippetPack pack;
        std::optional<std::string> bundle;
        bool expected;
    };
    const std::vector<Case> cases{
        {pack(SnippetContext::all), std::nullopt, true},
        {pack(SnippetContext::all), "com.example.App", true},
        {pack(SnippetContext::email), "com.apple.Mail", true},
        {pack(SnippetContext::email), "com.Microsoft.OUTLOOK", true},
        {pack(SnippetContext::email), "com.apple.Notes", false},
        {pack(SnippetContext::email), std::nullopt, false},
        {pack(SnippetContext::messages), "com.apple.iChat.Messages", true},
        {pack(SnippetContext::messages), "com.tinyspeck.slackmacgap", true},
        {pack(SnippetContext::messages), "com.hnc.Discord", true},
        {pack(SnippetContext::social), "com.twitter.twitter-mac", true},
        {pack(SnippetContext::social), "com.x.com.client", true},
        {pack(SnippetContext::social), "com.example.xcom", false},
        {pack(SnippetContext::appBundle, "com.tinyspeck"), "com.TinySpeck.slackmacgap", true},
        {pack(SnippetContext::appBundle, "com.tinyspeck"), "org.tinyspeck", false},
        // The prefix is compared as held: only a lower-case prefix can match.
        {pack(SnippetContext::appBundle, "Com.tinyspeck"), "com.tinyspeck.slackmacgap", false},
        {pack(SnippetContext::appBundle, ""), "com.tinyspeck.slackmacgap", false},
    };
    for (const auto& [snippet, bundle, expected] : cases) {
        EXPECT_EQ(snippet.matches(bundle), expected)
            << snippet.context.rawValue() << " '" << snippet.appBundlePrefix << "' "
            << bundle.value_or("(none)");
    }
}

TEST(SnippetPackTest, DefaultPacksAreNineAndStableWithinTheProcess) {
    const auto& packs = SnippetPack::defaultPacks();
    // Stops the test on a wrong count, since the loop below uses the same index for packs and
    // expected.
    ASSERT_EQ(packs.size(), 9u);
    // The same address means both calls return one list. A list built anew per call could carry
    // other ids, and an id kept from an earlier call would then find nothing.
    EXPECT_EQ(&packs, &SnippetPack::defaultPacks());
    const std::vector<std::tuple<std::string, std::string, std::string, SnippetContext>> expected{
        {"Date Stamp", "[[date]]", "{{date}}", SnippetContext::all},
        {"Time Stamp", "[[time]]", "{{time}}", SnippetContext::all},
        {"App Name", "[[app]]", "{{appName}}", SnippetContext::all},
        {"Line Break", "[[br]]", "{{newline}}", SnippetContext::all},
        {"Email Greeting", "[[greeting]]", "Hi {{appName}} team,", SnippetContext::email},
        {"Email Signoff", "[[signoff]]", "Best,", SnippetContext::email},
        {"Quick Thanks", "[[thanks]]", "Thanks!", SnippetContext::messages},
        {"Message Outro", "[[later]]", "Talk soon.", SnippetContext::messages},
        {"Social CTA", "[[cta]]", "What do you think?", SnippetContext::social},
    };
    for (std::size_t i = 0; i < packs.size(); ++i) {
        const auto& [name, trigger, replacement, context] = expected[i];
        EXPECT_EQ(packs[i].name, name);
        EXPECT_EQ(packs[i].trigger, trigger);
        EXPECT_EQ(packs[i].replacement, replacement);
        EXPECT_EQ(packs[i].context, context);
        EXPECT_EQ(packs[i].appBundlePrefix, "");
        EXPECT_TRUE(packs[i].isEnabled);
        // Comparing with the earlier packs only is enough to cover each pair once.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(packs[i].id, packs[j].id);
    }
}

TEST(SnippetPackTest, CodesAllSevenKeysStrictly) {
    SnippetPack snippet = pack(SnippetContext::messages);
    // Given in lower case on purpose: the encoded form below has the same id in upper case.
    snippet.id = *Uuid::parse("0c6a4f2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b");
    EXPECT_EQ(
        json::encode(snippet.toJson()),
        R"({"id":"0C6A4F2E-1B3D-4E5F-8A9B-0C1D2E3F4A5B","name":"n","trigger":"[[t]]","replacement":"r",)"
        R"("context":"messages","appBundlePrefix":"","isEnabled":true})");
    EXPECT_EQ(SnippetPack::fromJson(snippet.toJson()), snippet);

    json::Json extra = snippet.toJson();
    extra["unknown"] = 1;
    // A key the pack does not know is ignored, so data with additional fields can still be read.
    EXPECT_EQ(SnippetPack::fromJson(extra), snippet);

    // A fresh copy per round means exactly one key is missing each time, which proves that none of
    // the seven is optional, not even the prefix that may be empty.
    for (const char* key :
         {"id", "name", "trigger", "replacement", "context", "appBundlePrefix", "isEnabled"}) {
        json::Json missing = snippet.toJson();
        missing.erase(key);
        EXPECT_THROW(SnippetPack::fromJson(missing), DecodingError) << key;
    }
    json::Json badContext = snippet.toJson();
    // Differs from the valid "all" only in case, and is refused instead of falling back to some
    // context.
    badContext["context"] = "All";
    EXPECT_THROW(SnippetPack::fromJson(badContext), DecodingError);
    json::Json badId = snippet.toJson();
    badId["id"] = "not-a-uuid";
    EXPECT_THROW(SnippetPack::fromJson(badId), DecodingError);
}

}  // namespace
}  // namespace parlendo
