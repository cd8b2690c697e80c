/*
 * Pins down the JSON exchanged with the account service: which bodies decode, which are refused
 * with DecodingError, and the exact text of the request bodies. The functions are called directly
 * with literal strings and need no fixture or server. Expected dates are seconds counted from the
 * start of 2001 in UTC, so 2025-01-01T00:00:00Z is 8766 days of 86400 s, or 757382400.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/AccountWireFormat.h"
#include "support/Error.h"
#include "support/Json.h"

namespace parlendo {
namespace {

// Differs from the times used in the bodies, so a snapshot stamped from the body instead of the
// argument would be noticed.
constexpr Date kReceived{700000000.0};

// The timestamp is inserted as raw JSON: callers supply the quotes themselves, which also lets a
// test pass a bare number.
std::string historyEntry(const std::string& timestamp) {
    return R"({"id":"H1","rawText":"r","formattedText":"f","formatId":"text","timestamp":)" + timestamp + "}";
}

// One full body covers the tolerant side of decoding: the unknown member "extra" is skipped, a
// null formatName becomes an absent value, and the second history entry leaves out formatName and
// hostApp altogether.
TEST(AccountWireFormatTest, ReadsTheBootstrapAsSentAndStampsTheReceiptTime) {
    const std::string body =
        R"({"userId":"user_1","extra":1,"settings":{"defaultFormatId":"email","appFormatRules":{"com.a":"notes"},)"
        R"("experimentalFlags":{"dictation_v2_enabled":false},"updatedAt":"2025-01-01T00:00:00Z"},)"
        R"("customWords":[{"id":"W","original":" Teh ","replacement":"The"}],)"
        R"("history":[{"id":"B","rawText":"r","formattedText":"f","formatId":"text","formatName":null,)"
        R"("hostApp":"Mail","timestamp":"2025-01-01T00:00:01.500Z"},)" +
        historyEntry("\"2025-01-01T00:00:02Z\"") + "]}";
    const AccountBootstrapSnapshot snapshot = accountwire::decodeBootstrap(body, kReceived);
    EXPECT_EQ(snapshot.userId, "user_1");
    EXPECT_EQ(snapshot.settings.defaultFormatId, "email");
    EXPECT_EQ(snapshot.settings.appFormatRules, (std::map<std::string, std::string>{{"com.a", "notes"}}));
    EXPECT_EQ(snapshot.settings.experimentalFlags,
              (std::map<std::string, bool>{{"dictation_v2_enabled", false}}));
    // The settings' time uses whole seconds, while the first history entry below carries a
    // fraction that must survive as 757382401.5.
    EXPECT_EQ(snapshot.settings.updatedAt, Date{757382400.0});
    ASSERT_EQ(snapshot.customWords.size(), 1u);
    EXPECT_EQ(snapshot.customWords[0].original, " Teh ");  // nothing trimmed
    ASSERT_EQ(snapshot.history.size(), 2u);                // service order kept
    EXPECT_EQ(snapshot.history[0].id, "B");
    EXPECT_EQ(snapshot.history[0].formatName, std::nullopt);
    EXPECT_EQ(snapshot.history[0].hostApp, "Mail");
    EXPECT_EQ(snapshot.history[0].timestamp, Date{757382401.5});
    EXPECT_EQ(snapshot.history[1].id, "H1");
    // The refresh time comes from the caller and is not read from the body.
    EXPECT_EQ(snapshot.refreshedAt, kReceived);
}

// Leaving a map out and sending null both give an empty map, and the update time likewise stays
// unset. defaultFormatId has no such fallback.
TEST(AccountWireFormatTest, SettingsMapsMayBeAbsentOrNullButTheFormatIsRequired) {
    for (const std::string& body : {std::string(R"({"defaultFormatId":"text"})"),
                                    std::string(R"({"defaultFormatId":"text","appFormatRules":null,)"
                                                R"("experimentalFlags":null,"updatedAt":null})")}) {
        const AccountSettingsSnapshot settings = accountwire::decodeSettings(body);
        EXPECT_TRUE(settings.appFormatRules.empty());
        EXPECT_TRUE(settings.experimentalFlags.empty());
        EXPECT_FALSE(settings.updatedAt.has_value());
    }
    EXPECT_THROW(accountwire::decodeSettings(R"({"appFormatRules":{}})"), DecodingError);
    // The same rule holds for settings nested in a bootstrap: an empty object there makes the
    // whole body fail.
    EXPECT_THROW(accountwire::decodeBootstrap(R"({"userId":"u","settings":{},"customWords":[],"history":[]})",
                                              kReceived),
                 DecodingError);
}

TEST(AccountWireFormatTest, ReadsDatesWithOrWithoutAFractionAndNamesTheOnesItRejects) {
    // The third text is two hours past midnight at an offset of two hours, so it names the same
    // instant as the second. Offsets are therefore applied, not dropped.
    const std::vector<std::pair<std::string, Date>> accepted{
        {"\"2025-01-01T00:00:00.250Z\"", Date{757382400.25}},
        {"\"2025-01-01T00:00:00Z\"", Date{757382400.0}},
        {"\"2025-01-01T02:00:00+02:00\"", Date{757382400.0}},
    };
    for (const auto& [text, date] : accepted) {
        EXPECT_EQ(accountwire::decodeHistoryEntry(historyEntry(text)).timestamp, date) << text;
    }
    // Caught by hand because the message matters here: it has to quote the rejected text.
    try {
        accountwire::decodeHistoryEntry(historyEntry("\"2025-01-01\""));
        FAIL() << "a date without a time was read";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.description(), "Invalid ISO-8601 date: 2025-01-01");
    }
    // A bare number is refused even though it equals the value the accepted texts decode to; dates
    // have to be strings.
    EXPECT_THROW(accountwire::decodeHistoryEntry(historyEntry("757382400")), DecodingError);
}

TEST(AccountWireFormatTest, RejectsABodyMissingARequiredMemberOrHoldingAWrongType) {
    // In order: no history, no words, a null user id, a number where a flag needs a boolean, a
    // word without its replacement, text that is not JSON, and JSON whose top level is not an
    // object.
    const std::vector<std::string> bootstraps{
        R"({"userId":"u","settings":{"defaultFormatId":"text"},"customWords":[]})",
        R"({"userId":"u","settings":{"defaultFormatId":"text"},"history":[]})",
        R"({"userId":null,"settings":{"defaultFormatId":"text"},"customWords":[],"history":[]})",
        R"({"userId":"u","settings":{"defaultFormatId":"text","experimentalFlags":{"a":1}},"customWords":[],"history":[]})",
        R"({"userId":"u","settings":{"defaultFormatId":"text"},"customWords":[{"id":"w","original":"a"}],"history":[]})",
        "not json",
        "[]",
    };
    for (const std::string& body : bootstraps) {
        EXPECT_THROW(accountwire::decodeBootstrap(body, kReceived), DecodingError) << body;
    }
    // Unlike the settings maps, the word list may not be null.
    EXPECT_THROW(accountwire::decodeCustomWords(R"({"words":null})"), DecodingError);
    // hostApp may be left out, but when present it has to have the right type; 7 is not treated as
    // absent.
    EXPECT_THROW(
        accountwire::decodeHistoryEntry(R"({"id":"H","rawText":"r","formattedText":"f","formatId":"text",)"
                                        R"("hostApp":7,"timestamp":"2025-01-01T00:00:00Z"})"),
        DecodingError);
}

// The bodies are compared as whole strings, so member order and escaping are part of what is fixed
// here.
TEST(AccountWireFormatTest, WritesTheRequestBodies) {
    // Three details show in this one body: the slash in the id is escaped, the two absent members
    // are omitted instead of written as null, and the fraction .999 is cut off, not rounded up to
    // the next second.
    EXPECT_EQ(
        accountwire::encodeHistoryEntryCreate({.id = "a/b",
                                               .rawText = "r",
                                               .formattedText = "f",
                                               .formatId = "text",
                                               .formatName = std::nullopt,
                                               .hostApp = std::nullopt,
                                               .timestamp = Date{757382400.999}}),
        R"({"id":"a\/b","rawText":"r","formattedText":"f","formatId":"text","timestamp":"2025-01-01T00:00:00Z"})");
    EXPECT_EQ(
        accountwire::encodeSettingsUpdate("text", {}, {{"dictation_v2_enabled", true}}),
        R"({"defaultFormatId":"text","appFormatRules":{},"experimentalFlags":{"dictation_v2_enabled":true}})");
    // An empty list is still sent as an array, so the body keeps its one member.
    EXPECT_EQ(accountwire::encodeCustomWordsUpdate({}), R"({"words":[]})");
    EXPECT_EQ(accountwire::encodeCustomWordsUpdate({{.id = "w", .original = " A ", .replacement = "b"}}),
              R"({"words":[{"id":"w","original":" A ","replacement":"b"}]})");
    // The byte 0xff cannot occur in valid UTF-8, so this text has no JSON form and encoding throws
    // instead of sending altered text.
    EXPECT_THROW(accountwire::encodeCustomWordsUpdate({{.id = "w", .original = "\xff", .replacement = "b"}}),
                 Error);
}

}  // namespace
}  // namespace parlendo
