/*
 * Runs the transcription service against a scripted server and checks the result it returns, the
 * requests the server saw and the log entries it wrote. A test that expects a reply queues it
 * first, calls transcribe, then reads requests and entries back. One service, log and stepping
 * clock serve a whole test, so the entries of several calls add up.
 */
#include <gtest/gtest.h>

#include "ServicesFixture.h"
#include "services/ProxyError.h"
#include "services/VoxtralService.h"

namespace parlendo {
namespace {

class VoxtralServiceTest : public ServicesFixture {
  protected:
    VoxtralServiceTest() { voxtral.setLogContext(context); }

    // The log is shared with other categories, so entries that are not the service's own are
    // dropped before a test counts them.
    std::vector<PipelineLogEntry> voxtralEntries() {
        std::vector<PipelineLogEntry> found = allEntries();
        std::erase_if(found, [](const PipelineLogEntry& entry) { return entry.category != "voxtral"; });
        return found;
    }

    const PipelineLogContext context{Uuid::random(), 1000.0, "test", std::nullopt, std::nullopt, false};
    // Belongs with the 250 ms latencies expected below: a step of 0.25 s is 250 ms, so the two
    // must change together.
    SteppingClock serviceClock{0.25};
    VoxtralService voxtral{proxy, log, serviceClock};
    // 16,000 samples make exactly 1.0 s at the 16,000 Hz the tests pass.
    std::vector<float> oneSecond = std::vector<float>(16'000, 0.2f);
};

TEST_F(VoxtralServiceTest, TranscribesAndLogsWithoutALanguage) {
    // The blanks and the newline around the text must go, which leaves "hi there" and its 8
    // characters as the resultLen expected below.
    server.enqueue("POST /v1/transcribe", {200, R"({"text":"  hi there \n"})"});
    const VoxtralTranscriptionResult result = voxtral.transcribe(oneSecond, 16000.0, std::nullopt);
    EXPECT_EQ(result, (VoxtralTranscriptionResult{"hi there", std::nullopt, 1.0, 250}));
    EXPECT_FALSE(bodyOf(onlyRequest()).contains("language"));

    const std::vector<PipelineLogEntry> logged = voxtralEntries();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].event, "voxtral.transcribe.begin");
    // At two bytes a sample the audio is 32,000 bytes, and 32,000 / 1024 = 31.25 is cut to 31.
    EXPECT_EQ(logged[0].metadata, (PipelineLogMetadata{{"modelSource", PipelineLogValue::string("server")},
                                                       {"audioSec", PipelineLogValue::real(1.0)},
                                                       {"audioKB", PipelineLogValue::integer(31)},
                                                       {"language", PipelineLogValue::string("auto")}}));
    EXPECT_EQ(logged[1].event, "voxtral.transcribe.success");
    EXPECT_EQ(logged[1].metadata,
              (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(250)},
                                   {"resultLen", PipelineLogValue::integer(8)},
                                   {"audioSec", PipelineLogValue::real(1.0)},
                                   {"detectedLang", PipelineLogValue::string("unknown")}}));
    for (const PipelineLogEntry& entry : logged) {
        EXPECT_EQ(entry.function, "transcribe(samples:sampleRate:language:)");
        EXPECT_EQ(entry.sessionId, context.sessionId);
    }
}

TEST_F(VoxtralServiceTest, TheReplysLanguageAndDurationWinOverTheCallers) {
    // Replies are used in the order queued. The first overrides the caller's "fr" and the measured
    // 1.0 s; the second names no language, so the caller's comes back.
    server.enqueue("POST /v1/transcribe", {200, R"({"text":"Hallo","language":"de","audioSeconds":0.75})"});
    server.enqueue("POST /v1/transcribe", {200, R"({"text":"Hallo"})"});
    EXPECT_EQ(voxtral.transcribe(oneSecond, 16000.0, "fr"),
              (VoxtralTranscriptionResult{"Hallo", "de", 0.75, 250}));
    EXPECT_EQ(voxtral.transcribe(oneSecond, 16000.0, "fr").language, "fr");
    EXPECT_EQ(bodyOf(server.requests().at(0)).at("language"), "fr");
    EXPECT_EQ(entries("voxtral.transcribe.begin").at(0).metadata.at("language"),
              PipelineLogValue::string("fr"));
    EXPECT_EQ(entries("voxtral.transcribe.success").at(0).metadata.at("detectedLang"),
              PipelineLogValue::string("de"));
}

TEST_F(VoxtralServiceTest, AnEmptyRecordingNeedsNoRequest) {
    // The caller's language is still returned, and the latency is 0 because no request is timed.
    EXPECT_EQ(voxtral.transcribe({}, 16000.0, "en"), (VoxtralTranscriptionResult{"", "en", 0.0, 0}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(voxtralEntries().empty());
}

TEST_F(VoxtralServiceTest, RequestFailuresAreLoggedAndRethrownUnchanged) {
    server.enqueue("POST /v1/transcribe", {500, "boom", {{"Content-Type", "text/plain"}}});
    try {
        voxtral.transcribe(oneSecond, 16000.0, std::nullopt);
        FAIL() << "a 500 reply succeeded";
    } catch (const ProxyError& error) {
        EXPECT_EQ(error.kind(), ProxyError::Kind::upstreamError);
    }
    const std::vector<PipelineLogEntry> errors = entries("voxtral.transcribe.error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, PipelineLogLevel::error);
    EXPECT_EQ(errors[0].message, "Upstream error (500): boom");
    EXPECT_EQ(errors[0].metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(250)}}));
}

TEST_F(VoxtralServiceTest, RepliesWithoutATranscriptAreInvalidAndUnlogged) {
    // The first body does not parse; the second does, but nothing is left of its text once
    // trimmed. Both end in the same error kind.
    for (const char* body : {"not json", R"({"text":" \n "})"}) {
        server.enqueue("POST /v1/transcribe", {200, body});
        try {
            voxtral.transcribe(oneSecond, 16000.0, std::nullopt);
            ADD_FAILURE() << body;
        } catch (const VoxtralError& error) {
            EXPECT_EQ(error.kind(), VoxtralError::Kind::invalidResponse);
            EXPECT_STREQ(error.what(),
                         "The operation couldn\u2019t be completed. (Parlendo.VoxtralError error 1.)");
        }
    }
    // No reply is queued for this call, and it adds no begin entry: the rate is refused before
    // logging starts, so three calls leave two entries.
    EXPECT_THROW(voxtral.transcribe(oneSecond, std::numeric_limits<double>::infinity(), std::nullopt),
                 VoxtralError);
    const std::vector<PipelineLogEntry> logged = voxtralEntries();
    ASSERT_EQ(logged.size(), 2u);
    for (const PipelineLogEntry& entry : logged) EXPECT_EQ(entry.event, "voxtral.transcribe.begin");
}

}  // namespace
}  // namespace parlendo
