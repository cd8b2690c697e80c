/*
 * Checks the three calls of GeminiAudioService: formatting a text, transcribing audio with
 * formatting, and plain transcription. Each test queues replies, makes the calls, then compares
 * the result with the request the server recorded and with the log entries of the "gemini"
 * category. The calls differ in what they do with a missing raw text, in how they report failures
 * and in whether they log at all, and the tests pin down those differences. Empty input returns an
 * empty result without a request.
 */
#include <gtest/gtest.h>

#include "ServicesFixture.h"
#include "services/GeminiAudioService.h"
#include "services/ProxyError.h"
#include "support/Base64.h"

namespace parlendo {
namespace {

class GeminiAudioServiceTest : public ServicesFixture {
  protected:
    // The context is set once here, so the calls in these tests run with it; gemini and context
    // are both constructed before this body runs.
    GeminiAudioServiceTest() { gemini.setLogContext(context); }

    std::vector<PipelineLogEntry> geminiEntries() {
        std::vector<PipelineLogEntry> found = allEntries();
        // Entries of other categories are dropped, so that the counts in the tests cover this
        // service alone.
        std::erase_if(found, [](const PipelineLogEntry& entry) { return entry.category != "gemini"; });
        return found;
    }

    // Text logging is allowed here, yet the format entries expected below carry only lengths. Kept
    // as a member so that its session id can be compared with the logged one.
    const PipelineLogContext context{Uuid::random(), 1000.0, "test", std::nullopt, std::nullopt, true};
    // Chosen to tell cutting off from rounding: 1.2349 s is 1234.9 ms and has to be reported as
    // 1234, not 1235.
    SteppingClock serviceClock{1.2349};
    GeminiAudioService gemini{proxy, log, serviceClock};
    // 16,000 samples make exactly one second at the 16,000 Hz the tests pass.
    std::vector<float> oneSecond = std::vector<float>(16'000, -0.3f);
};

TEST_F(GeminiAudioServiceTest, FormatsATranscript) {
    server.enqueue("POST /v1/format", {200, "{\"text\":\"  Dear team,\\n \"}"});
    const GeminiTranscriptionResult result = gemini.formatText("dear team", Structure::email);
    // The reply has no rawText, so the input takes its place as the raw transcript.
    EXPECT_EQ(result, (GeminiTranscriptionResult{"Dear team,", "dear team", 1234}));
    // The caller does not pass correctASRErrors; the service sends it as true.
    EXPECT_EQ(
        bodyOf(onlyRequest()),
        nlohmann::json::parse(R"({"transcript":"dear team","structure":"email","correctASRErrors":true})"));

    const std::vector<PipelineLogEntry> logged = geminiEntries();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].event, "gemini.format.begin");
    EXPECT_EQ(logged[0].metadata, (PipelineLogMetadata{{"modelSource", PipelineLogValue::string("server")},
                                                       {"textLen", PipelineLogValue::integer(9)},
                                                       {"structure", PipelineLogValue::string("email")}}));
    EXPECT_EQ(logged[1].event, "gemini.format.success");
    // Both lengths count characters after trimming the reply: "dear team" has 9, "Dear team," has
    // 10.
    EXPECT_EQ(logged[1].metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(1234)},
                                                       {"inputLen", PipelineLogValue::integer(9)},
                                                       {"resultLen", PipelineLogValue::integer(10)}}));
    for (const PipelineLogEntry& entry : logged) {
        EXPECT_EQ(entry.function, "formatText(transcript:structure:)");
        EXPECT_EQ(entry.sessionId, context.sessionId);
    }
}

TEST_F(GeminiAudioServiceTest, EmptyAndBlankTranscripts) {
    // Nothing is sent, logged or timed for an empty text, hence the latency of 0.
    EXPECT_EQ(gemini.formatText("", Structure::notes), (GeminiTranscriptionResult{"", "", 0}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(geminiEntries().empty());

    // Three spaces are not empty: they are sent untrimmed, and a rawText in the reply takes
    // precedence over the input.
    server.enqueue("POST /v1/format", {200, R"({"text":"Blank","rawText":"server raw"})"});
    EXPECT_EQ(gemini.formatText("   ", Structure::notes).rawTranscript, "server raw");
    EXPECT_EQ(bodyOf(onlyRequest()).at("transcript"), "   ");
}

TEST_F(GeminiAudioServiceTest, FormatFailures) {
    // Valid JSON whose text is blank once trimmed. It counts as an invalid response, not as an
    // empty result.
    server.enqueue("POST /v1/format", {200, R"({"text":"  "})"});
    try {
        gemini.formatText("words", Structure::text);
        FAIL() << "a blank reply was accepted";
    } catch (const GeminiAudioError& error) {
        EXPECT_EQ(error.kind(), GeminiAudioError::Kind::invalidResponse);
    }
    ASSERT_EQ(geminiEntries().size(), 1u);  // the begin entry only

    // The message field of a 401 body becomes the message of the error and of the log entry.
    server.enqueue("POST /v1/format", {401, R"({"message":"Token revoked"})"});
    try {
        gemini.formatText("words", Structure::text);
        FAIL() << "a 401 reply was accepted";
    } catch (const ProxyError& error) {
        EXPECT_EQ(error.kind(), ProxyError::Kind::unauthorized);
        EXPECT_EQ(error.message(), "Token revoked");
    }
    const std::vector<PipelineLogEntry> errors = entries("gemini.format.error");
    // Two calls failed but only the 401 left an error entry; the blank reply threw without one.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "Token revoked");
    EXPECT_EQ(errors[0].metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(1234)}}));
}

TEST_F(GeminiAudioServiceTest, TranscribesAndFormatsAudio) {
    // Without rawText the raw transcript stays unset, since with audio there is no input text to
    // fall back on. The second reply supplies one.
    server.enqueue("POST /v1/transcribe-and-format", {200, R"({"text":" Hello. "})"});
    server.enqueue("POST /v1/transcribe-and-format", {200, R"({"text":"Hi.","rawText":"hi"})"});
    EXPECT_EQ(gemini.transcribeAndFormat(oneSecond, 16000.0, Structure::social),
              (GeminiTranscriptionResult{"Hello.", std::nullopt, 1234}));
    EXPECT_EQ(gemini.transcribeAndFormat(oneSecond, 16000.0, Structure::social).rawTranscript, "hi");

    const nlohmann::json body = bodyOf(server.requests().at(0));
    EXPECT_EQ(body.at("structure"), "social");
    EXPECT_EQ(body.at("mimeType"), "audio/wav");
    // 16,000 samples of 2 bytes and a 44-byte WAV header make 32,044 bytes.
    EXPECT_EQ(base64Decode(body.at("audioBase64").get<std::string>())->size(), 32'044u);
    // The size is in units of 1024 bytes, cut off: 32,044 / 1024 is 31.3, logged as 31.
    EXPECT_EQ(entries("gemini.transcribe.begin").at(0).metadata,
              (PipelineLogMetadata{{"modelSource", PipelineLogValue::string("server")},
                                   {"audioMs", PipelineLogValue::integer(1000)},
                                   {"audioKB", PipelineLogValue::integer(31)},
                                   {"structure", PipelineLogValue::string("social")}}));
    EXPECT_EQ(entries("gemini.transcribe.success").at(0).metadata,
              (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(1234)},
                                   {"resultLen", PipelineLogValue::integer(6)},
                                   {"audioMs", PipelineLogValue::integer(1000)}}));

    EXPECT_EQ(gemini.transcribeAndFormat({}, 16000.0, Structure::social),
              (GeminiTranscriptionResult{"", {}, 0}));
    // A negative sample rate is refused before anything is sent, so the count below stays at the
    // two requests made above.
    EXPECT_THROW(gemini.transcribeAndFormat(oneSecond, -1.0, Structure::social), GeminiAudioError);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(GeminiAudioServiceTest, PlainTranscriptionPassesFailuresThrough) {
    // Sends nothing, so the request at index 0 below belongs to the first queued reply.
    EXPECT_EQ(gemini.transcribe({}, 16000.0), "");
    server.enqueue("POST /v1/transcribe-and-format", {200, R"({"text":" plain \n"})"});
    server.enqueue("POST /v1/transcribe-and-format", {200, "not json"});
    server.enqueue("POST /v1/transcribe-and-format", {500, "down"});
    EXPECT_EQ(gemini.transcribe(oneSecond, 16000.0), "plain");
    // Plain transcription uses the same route as formatting and asks for the structure "text".
    EXPECT_EQ(bodyOf(server.requests().at(0)).at("structure"), "text");
    // The errors of the parser and of the proxy arrive unchanged instead of being turned into a
    // GeminiAudioError.
    EXPECT_THROW(gemini.transcribe(oneSecond, 16000.0), DecodingError);
    EXPECT_THROW(gemini.transcribe(oneSecond, 16000.0), ProxyError);
    // Neither success nor failure is logged by this call, although a log context is set.
    EXPECT_TRUE(geminiEntries().empty());
}

}  // namespace
}  // namespace parlendo
