// A number outside the double range ("1e999") is valid JSON syntax that the JSON library refuses
// with an exception of its own. Every reader of stored or received JSON must treat it as the
// undecodable value it is, with that reader's own fallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ServicesFixture.h"
#include "formats/SnippetPack.h"
#include "services/ProxyError.h"
#include "services/ProxyResponseParser.h"

namespace parlendo {
namespace {

// The storage, defaults, proxy and server used here come from ServicesFixture. A case puts the bad
// number where a reader will meet it, in the defaults, in a file, in a reply or in an argument,
// and then calls that reader.
class JsonNumberOverflowTest : public ServicesFixture {
  protected:
    // Stores the text as raw bytes, past the storage's own writers, so that the readers meet
    // exactly this text.
    void storeText(std::string_view key, std::string_view text) {
        defaults.set(key, Bytes(text.begin(), text.end()));
    }
    template <typename Parse>
    static std::optional<ProxyError::Kind> proxyErrorOf(Parse parse) {
        // Only a ProxyError is turned into a result. Any other exception passes through to the
        // handler in the test's loop, and no exception at all gives nullopt, which matches no
        // expected kind.
        try {
            parse();
        } catch (const ProxyError& error) {
            return error.kind();
        }
        return std::nullopt;
    }
};

// A double ends near 1.8e308, so 1e999 does not fit. The rest of the record is well formed and
// names a user, so reading it as signed out can only be due to the number.
constexpr std::string_view kAuthState = R"({"isEnabled":true,"userId":"u","updatedAt":1e999})";

// The cases run in order on one fixture, so stored values, sign-in state and recorded requests
// carry over from one to the next. A case therefore stores whatever it depends on itself.
TEST_F(JsonNumberOverflowTest, EveryReaderTreatsAnOutOfRangeNumberAsUndecodable) {
    // A real UUID, so that a malformed id cannot be what makes a reader refuse the text.
    const std::string wordId = Uuid::random().upper();
    const struct {
        const char* reader;
        // The lambdas refer to the fixture and to wordId by reference; they run inside this test,
        // while both still exist.
        std::function<void()> check;
    } cases[] = {
        {"sign-in state: the record is removed and reads as signed out",
         [&] {
             storeText("authState", kAuthState);
             // The load is what removes the record, so it has to come before the check that the
             // key is gone.
             EXPECT_FALSE(storage.loadAuthState().hasUserId());
             EXPECT_FALSE(defaults.object("authState").has_value());
         }},
        {"session-token step: the request goes out without a bearer token",
         [&] {
             // Stored again because the case before this one had it removed.
             storeText("authState", kAuthState);
             server.enqueue("POST /v1/format", {.status = 200, .body = "ok"});
             EXPECT_EQ(proxy.format("hello", "text", true), "ok");
             // Takes the latest request, so the check does not depend on how many were sent
             // before.
             EXPECT_FALSE(server.requests().back().headers.contains("authorization"));
             EXPECT_FALSE(defaults.object("authState").has_value());
         }},
        {"custom words: the local list reads as empty",
         [&] {
             // One bad number empties the whole list, although the id, original and replacement of
             // the entry are well formed. The word is then left as typed: "teh" stays "teh".
             storeText("customWords",
                       R"([{"id":")" + wordId + R"(","original":"teh","replacement":"the","n":1e999}])");
             EXPECT_TRUE(storage.loadLocalCustomWords().empty());
             EXPECT_EQ(storage.applyCustomWords("teh"), "teh");
         }},
        {"custom formats: none",
         [&] {
             // The negative side of the range: -1e999 is as far out as 1e999.
             storeText("customFormats", R"([{"id":"x","name":"X","description":"","promptRules":[],)"
                                        R"("isFeminine":false,"n":-1e999}])");
             EXPECT_TRUE(storage.loadCustomFormats().empty());
         }},
        {"snippet packs: the default packs",
         [&] {
             // The fallback here is the set of default packs and not an empty list as for words
             // and formats.
             storeText("snippetPacks.v1", R"([{"n":1e999}])");
             EXPECT_EQ(storage.loadSnippetPacks().size(), SnippetPack::defaultPacks().size());
         }},
        {"account snapshot: none, so no account words",
         [&] {
             // Signs in as the user named in the snapshot, so a mismatch of users cannot be the
             // reason for refusing it.
             storage.saveAuthState(true, "u");
             storeText("accountBootstrapSnapshot",
                       R"({"userId":"u","settings":{"defaultFormatId":"email","appFormatRules":{},)"
                       R"("experimentalFlags":{},"updatedAt":1e999},"customWords":[]})");
             EXPECT_FALSE(storage.loadBootstrapSnapshot().has_value());
             EXPECT_FALSE(storage.currentAccountSettings().has_value());
             EXPECT_TRUE(storage.accountCustomWords().empty());
         }},
        {"upload queue: empty",
         [&] {
             // The fixture's storage was made before this text was stored, so a second one is
             // built on the same defaults to read it.
             storeText("pendingAccountHistoryMutations", R"([{"id":"a","kind":"delete","queuedAt":1e999}])");
             // Read when a storage is made.
             EXPECT_TRUE(SharedStorage(defaults, temp / "support", notifications, clock, log)
                             .loadPendingHistoryMutations()
                             .empty());
         }},
        {"session replies: invalid response",
         [&] {
             // Both session parsers have to turn the JSON library's exception into a ProxyError,
             // since that is the type their callers are given.
             EXPECT_EQ(proxyErrorOf([] {
                           ProxyResponseParser::parseSessionText(
                               R"({"sessionId":"s","text":"t","audioSeconds":1e999})", std::nullopt);
                       }),
                       ProxyError::Kind::invalidResponse);
             EXPECT_EQ(
                 proxyErrorOf([] {
                     ProxyResponseParser::parseSessionStart(R"({"sessionId":"s","status":"ok","n":1e999})");
                 }),
                 ProxyError::Kind::invalidResponse);
         }},
        {"text reply: the decoding failure of the legacy shape",
         [&] {
             // The same bad audioSeconds as in the session text above, but this parser reports a
             // DecodingError.
             EXPECT_THROW(
                 ProxyResponseParser::parseText(R"({"text":"t","audioSeconds":1e999})", std::nullopt),
                 DecodingError);
         }},
        {"401 body: unauthorized with the body text",
         [&] {
             storage.saveAuthState(true, "user_1");
             // The message cannot be read from this body, so the error carries the whole body text
             // instead.
             const std::string body = R"({"message":1e999})";
             server.enqueue("POST /v1/format", {.status = 401, .body = body});
             try {
                 proxy.format("hello", "text", true);
                 ADD_FAILURE() << "no error";
             } catch (const ProxyError& error) {
                 EXPECT_EQ(error.kind(), ProxyError::Kind::unauthorized);
                 EXPECT_EQ(error.message(), body);
             }
         }},
        {"history file: unreadable, then moved aside by the next add",
         [&] {
             const std::filesystem::path file = *storage.historyFileURL();
             // The stream is a temporary that is closed at the end of this statement, so the text
             // is on disk before loadHistory() reads it.
             std::ofstream(file) << R"([{"id":")" << wordId << R"(","timestamp":1e999}])";
             // Loading throws instead of returning an empty history, so an unreadable file is not
             // mistaken for one without entries.
             EXPECT_THROW(storage.loadHistory(), DecodingError);
             storage.addHistoryEntry(TranscriptionEntry{.id = Uuid::random(),
                                                        .rawText = "r",
                                                        .formattedText = "f",
                                                        .formatId = "text",
                                                        .formatName = std::nullopt,
                                                        .hostApp = std::nullopt,
                                                        .timestamp = clock.now()});
             // Only the new entry: the add started a fresh file in place of the unreadable one.
             EXPECT_EQ(storage.loadHistory().size(), 1u);
             int movedAside = 0;
             for (const auto& item : std::filesystem::directory_iterator(file.parent_path())) {
                 // Only the start of the name is compared; the old file has to be kept beside the
                 // new one, exactly once.
                 if (item.path().filename().string().starts_with("transcription_history.json.corrupt-"))
                     ++movedAside;
             }
             EXPECT_EQ(movedAside, 1);
         }},
        {"log line: undecodable",
         [&] {
             // The id is valid, so the number is what makes the line undecodable.
             EXPECT_THROW(PipelineLogEntry::decodeJson(R"({"id":")" + wordId + R"(","line":1e999})"),
                          DecodingError);
         }},
    };
    for (const auto& c : cases) {
        // Adds the reader's description to any failure, as all cases share the same loop.
        SCOPED_TRACE(c.reader);
        // An exception of the JSON library escaping a reader fails that reader only.
        try {
            c.check();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped: " << e.what();
        }
    }
}

}  // namespace
}  // namespace parlendo
