/*
 * Checks how FormatRewriter turns a text and a structure into a POST to /v1/format, trims the
 * reply and records each step in the pipeline log. The tests queue replies on the server inherited
 * from ServicesFixture, call rewrite, then read back both the recorded request and the log entries
 * by event name. Log entries and requests pile up within a test, so the checks pick them by
 * position. A failed call has to leave its log entry as well as throw.
 */
#include <gtest/gtest.h>

#include "ServicesFixture.h"
#include "services/FormatRewriter.h"
#include "services/ProxyError.h"

namespace parlendo {
namespace {

class FormatRewriterTest : public ServicesFixture {
  protected:
    // Only the id matters to these tests; the other fields are filler.
    static FormatDefinition formatWithId(std::string id) { return {std::move(id), "Name", "", "", false}; }
    // The last field decides whether the dictated text itself may appear in the log.
    static PipelineLogContext contextIncludingText(bool include) {
        return {Uuid::random(), 1000.0, "test", std::nullopt, std::nullopt, include};
    }

    // The latencies expected below equal one step of this clock: 0.5 s is logged as 500 ms,
    // however long the call really takes.
    SteppingClock serviceClock{0.5};
    FormatRewriter rewriter{proxy, log, serviceClock};
};

TEST_F(FormatRewriterTest, RewritesAndLogsTheTextOnlyWhenTheDictationAllowsIt) {
    // Without a context the text is withheld just as when the context forbids it. Only its length
    // is logged then: "hello" becomes "len=5".
    const struct {
        std::optional<PipelineLogContext> context;
        PipelineLogValue logged;
    } cases[] = {
        {std::nullopt, PipelineLogValue::redacted("len=5")},
        {contextIncludingText(false), PipelineLogValue::redacted("len=5")},
        {contextIncludingText(true), PipelineLogValue::string("hello")},
    };
    for (const auto& c : cases) {
        // The text comes back trimmed at both ends, and the rawText of the reply does not affect
        // the result.
        server.enqueue("POST /v1/format", {200, R"({"text":" Hello. \n","rawText":"ignored"})"});
        // The context stays in force for later calls, so it is set anew for each case, before the
        // rewrite that logs with it.
        rewriter.setLogContext(c.context);
        EXPECT_EQ(rewriter.rewrite("hello", Structure::formal, false), "Hello.");
        // The loop adds one begin entry per case, so the last one belongs to the current case.
        EXPECT_EQ(entries("format.rewrite.begin").back().metadata,
                  (PipelineLogMetadata{{"modelSource", PipelineLogValue::string("server")},
                                       {"structure", PipelineLogValue::string("formal")},
                                       {"correctASR", PipelineLogValue::boolean(false)},
                                       {"textLen", PipelineLogValue::integer(5)},
                                       {"text", c.logged}}));
    }
    EXPECT_EQ(
        bodyOf(server.requests().at(0)),
        nlohmann::json::parse(R"({"transcript":"hello","structure":"formal","correctASRErrors":false})"));
    const PipelineLogEntry success = entries("format.rewrite.success").at(0);
    // The length is that of the trimmed "Hello.", 6, and not of the 9 characters the server sent.
    EXPECT_EQ(success.metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(500)},
                                                     {"resultLen", PipelineLogValue::integer(6)}}));
    EXPECT_EQ(success.category, "format");
    EXPECT_EQ(success.function, "rewrite(text:structure:correctASRErrors:)");
}

TEST_F(FormatRewriterTest, AnEmptyTextIsSentToo) {
    EXPECT_EQ(rewriter.rewrite("", Structure::text, true), "stand-in formatted text");
    EXPECT_EQ(bodyOf(onlyRequest()).at("transcript"), "");
    EXPECT_EQ(entries("format.rewrite.begin").at(0).metadata.at("textLen"), PipelineLogValue::integer(0));
}

TEST_F(FormatRewriterTest, FailuresAreLoggedThenThrown) {
    server.enqueue("POST /v1/format", {503, "maintenance", {{"Content-Type", "text/plain"}}});
    // A successful status with a body that is not JSON. It passes the status check and fails only
    // when the reply is parsed, hence the other error type.
    server.enqueue("POST /v1/format", {200, "twelve bytes"});
    try {
        rewriter.rewrite("text", Structure::text, true);
        FAIL() << "a 503 reply succeeded";
    } catch (const ProxyError& error) {
        EXPECT_EQ(error.status(), 503);
    }
    try {
        rewriter.rewrite("text", Structure::text, true);
        FAIL() << "an unreadable reply succeeded";
    } catch (const RewriterError& error) {
        EXPECT_EQ(error.kind(), RewriterError::Kind::parseError);
        EXPECT_STREQ(error.what(), "Failed to parse API response");
    }
    const PipelineLogEntry apiError = entries("format.rewrite.apiError").at(0);
    EXPECT_EQ(apiError.level, PipelineLogLevel::error);
    // The logged message joins the status and the body of the reply.
    EXPECT_EQ(apiError.message, "Upstream error (503): maintenance");
    EXPECT_EQ(apiError.metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(500)}}));
    const PipelineLogEntry parseError = entries("format.rewrite.parseError").at(0);
    // A parse failure logs no message, only the latency and the size of the body: "twelve bytes"
    // is 12 bytes long.
    EXPECT_FALSE(parseError.message);
    EXPECT_EQ(parseError.metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(500)},
                                                        {"bytes", PipelineLogValue::integer(12)}}));
    EXPECT_TRUE(entries("format.rewrite.success").empty());
}

TEST_F(FormatRewriterTest, AFormatIsRewrittenWithItsStructure) {
    // The structure follows from an exact match of the format's id. "Email" differs from "email"
    // in case alone and already falls back to "text", as a custom id does.
    const struct {
        const char* id;
        const char* structure;
    } cases[] = {{"email", "email"}, {"social", "social"}, {"Email", "text"}, {"custom-1234", "text"}};
    for (const auto& c : cases) rewriter.rewrite("words", formatWithId(c.id), true);
    const std::vector<standin::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    // The calls ran one after the other, so request i belongs to case i.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(bodyOf(requests[i]).at("structure"), cases[i].structure) << cases[i].id;
    }
    // The legacy entry is a debug entry, below the default minimum level.
    EXPECT_TRUE(entries("format.rewrite.legacyFormat").empty());
    // Lowers the minimum level so that the entry shows up. It is stored first and then put in
    // force by reloadConfiguration(), before the rewrite that should log it.
    defaults.set("diagnosticsMinLogLevel", "debug");
    log.reloadConfiguration();
    rewriter.rewrite("words", formatWithId("notes"), false);
    const std::vector<PipelineLogEntry> legacy = entries("format.rewrite.legacyFormat");
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].level, PipelineLogLevel::debug);
    // The legacy entry names the overload that takes a format, not the one that takes a structure.
    EXPECT_EQ(legacy[0].function, "rewrite(text:format:correctASRErrors:)");
    EXPECT_EQ(legacy[0].metadata, (PipelineLogMetadata{{"formatId", PipelineLogValue::string("notes")},
                                                       {"correctASR", PipelineLogValue::boolean(false)}}));
    // The four cases and the "notes" call each log a success, so rewriting by format ends in the
    // same logging as rewriting by structure.
    EXPECT_EQ(entries("format.rewrite.success").size(), std::size(cases) + 1);
}

TEST_F(FormatRewriterTest, ErrorDescriptions) {
    // The descriptions are compared to the letter, including the status that apiError puts in
    // brackets.
    EXPECT_STREQ(RewriterError::apiError(500, "Server fell over").what(),
                 "API error (500): Server fell over");
    EXPECT_STREQ(RewriterError::invalidResponse().what(), "Invalid response from API");
    EXPECT_STREQ(RewriterError::parseError().what(), "Failed to parse API response");
}

}  // namespace
}  // namespace parlendo
