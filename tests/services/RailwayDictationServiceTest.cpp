/*
 * Runs the dictation service through the real proxy client and transport: start gives an
 * identifier, finalize uploads the samples under it and returns the raw transcript, and polish
 * returns the finished text. Most tests queue replies on the scripted server and check results,
 * requests and log entries together; the last one talks to a server in local mode that handles the
 * upload itself. The service has a clock of its own, apart from the fixture's, so that each
 * latency is a known number. Queued replies must be in place before the call that uses them.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ServicesFixture.h"
#include "server/ScriptedRecognizer.h"
#include "server/signin/SigninService.h"
#include "services/ProxyError.h"
#include "services/RailwayDictationService.h"

namespace parlendo {
namespace {

using standin::ScriptedReply;

// Uptime that moves by a fixed step at every reading on the test's thread, and by a minute during
// each conversion of samples that an upload measures on the transport's thread (between its two
// readings there), so that a latency that left the conversion in would be minutes long.
class ConversionClock final : public Clock {
  public:
    // The step is the time between two readings on the test's thread, so it is the latency of a
    // call that reads the clock once before and once after its work.
    explicit ConversionClock(double step) : step_(step) {}
    // Both threads share this uptime, so the lock covers the whole step. Readings off the test's
    // thread are taken in pairs: the first only marks the start, the second adds the 60 seconds. A
    // single extra reading there would swap the two roles for all that follow.
    double uptime() const override {
        std::lock_guard lock(mutex_);
        if (std::this_thread::get_id() == owner_) {
            const double now = uptime_;
            uptime_ += step_;
            return now;
        }
        if (converting_) uptime_ += kConversion;
        converting_ = !converting_;
        ++conversionReadings_;
        return uptime_;
    }
    Date now() const override { return FakeClock::kInitialNow; }
    int conversions() const {
        std::lock_guard lock(mutex_);
        // Two readings make one conversion; an unfinished pair is not counted.
        return conversionReadings_ / 2;
    }

  private:
    static constexpr double kConversion = 60.0;
    mutable std::mutex mutex_;
    // Taken when the clock is constructed, so the clock has to be created on the thread that runs
    // the test.
    const std::thread::id owner_ = std::this_thread::get_id();
    const double step_;
    mutable double uptime_ = 1000.0;
    mutable bool converting_ = false;
    mutable int conversionReadings_ = 0;
};

class RailwayDictationServiceTest : public ServicesFixture {
  protected:
    // The context is set before any test body runs; the first test checks that its session
    // identifier turns up in the service's log entries.
    RailwayDictationServiceTest() { railway.setLogContext(context); }

    const PipelineLogContext context{Uuid::random(), 1000.0, "test", std::nullopt, "email", false};
    // 1.2349 s is 1234.9 ms, so this value also shows that latencies are cut to whole
    // milliseconds: rounding would give 1235.
    ConversionClock serviceClock{1.2349};  // every measured latency is 1234 ms
    // Its initialiser uses serviceClock, which therefore has to be declared above it.
    RailwayDictationService railway{proxy, log, serviceClock};
    // 48,000 samples at 16,000 a second are 3.0 seconds, the length expected when a reply gives
    // none.
    std::vector<float> samples = std::vector<float>(48'000, 0.1f);
};

TEST_F(RailwayDictationServiceTest, ASessionRunsFromStartToPolish) {
    // The star in the routes below stands for the session identifier, which differs in its blanks
    // from what the replies contain.
    server.enqueue("POST /v1/dictation/start", {200, R"({"sessionId":"  s1  ","status":"started"})"});
    server.enqueue("POST /v1/dictation/*/finalize",
                   {200, R"({"sessionId":" s1 ","text":" Hello there \n","language":"en","rawText":"x"})"});
    server.enqueue("POST /v1/dictation/*/polish",
                   {200, R"({"sessionId":"s1","status":"polished","text":" Hello there. "})"});
    const WordReplacement word(Uuid::random(), "parlendo", "Parlendo");

    const std::string id = railway.startSession(Structure::email);
    const RailwayRawTranscriptResult raw =
        railway.finalizeSession(id, samples, 16000.0, std::nullopt, Structure::email, std::vector{word});
    const RailwayPolishResult polished = railway.polishSession(id, Structure::email);

    // The start identifier comes back with its blanks, and the later calls have to send it like
    // that; the results of those calls hold the trimmed one from their own replies.
    EXPECT_EQ(id, "  s1  ");
    // The text is the reply's text, not its rawText "x". The reply has no length, so the 3.0
    // seconds are measured from the samples.
    EXPECT_EQ(raw, (RailwayRawTranscriptResult{"s1", "Hello there", "en", 3.0, 1234}));
    // This reply has no raw text, so the polished text fills both fields.
    EXPECT_EQ(polished, (RailwayPolishResult{"s1", "Hello there.", "Hello there.", 1234}));

    const std::vector<standin::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/v1/dictation/%20%20s1%20%20/finalize");
    EXPECT_EQ(requests[2].target, "/v1/dictation/%20%20s1%20%20/polish");
    const nlohmann::json finalize = bodyOf(requests[1]);
    EXPECT_EQ(finalize.at("structure"), "email");
    EXPECT_EQ(finalize.at("mimeType"), "audio/wav");
    EXPECT_FALSE(finalize.contains("language"));
    EXPECT_EQ(finalize.at("customWords").size(), 1u);
    EXPECT_EQ(bodyOf(requests[2]), nlohmann::json::parse(R"({"structure":"email","correctASRErrors":true})"));

    const auto start = entries("railway.dictation.start.success");
    const auto finalizeLog = entries("railway.dictation.finalize.success");
    const auto polish = entries("railway.dictation.polish.success");
    ASSERT_EQ(start.size(), 1u);
    ASSERT_EQ(finalizeLog.size(), 1u);
    ASSERT_EQ(polish.size(), 1u);
    // The maps are compared whole, so an entry with an additional key fails too. The reply named
    // no structure, so the requested one is logged.
    EXPECT_EQ(start[0].metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(1234)},
                                                      {"sessionId", PipelineLogValue::string("  s1  ")},
                                                      {"structure", PipelineLogValue::string("email")}}));
    // The log holds the length of the transcript, not its words: "Hello there" has 11 characters,
    // and the polished text, with its full stop, 12.
    EXPECT_EQ(finalizeLog[0].metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(1234)},
                                                            {"sessionId", PipelineLogValue::string("s1")},
                                                            {"resultLen", PipelineLogValue::integer(11)},
                                                            {"audioSec", PipelineLogValue::real(3.0)}}));
    EXPECT_EQ(polish[0].metadata, (PipelineLogMetadata{{"latencyMs", PipelineLogValue::integer(1234)},
                                                       {"sessionId", PipelineLogValue::string("s1")},
                                                       {"rawLen", PipelineLogValue::integer(12)},
                                                       {"resultLen", PipelineLogValue::integer(12)}}));
    for (const auto* entry : {&start[0], &finalizeLog[0], &polish[0]}) {
        EXPECT_EQ(entry->level, PipelineLogLevel::info);
        EXPECT_EQ(entry->category, "network");
        EXPECT_EQ(entry->sessionId, context.sessionId);
        EXPECT_FALSE(entry->message);
    }
    // These names are part of what is logged and are not taken from the C++ signatures, so
    // renaming a method must not change them.
    EXPECT_EQ(start[0].function, "startSession(structure:)");
    EXPECT_EQ(finalizeLog[0].function,
              "finalizeSession(sessionID:samples:sampleRate:language:structure:customWords:)");
    EXPECT_EQ(polish[0].function, "polishSession(sessionID:structure:)");
}

TEST_F(RailwayDictationServiceTest, RepliesShapeTheResults) {
    server.enqueue("POST /v1/dictation/start",
                   {200, R"({"sessionId":"s2","status":"ok","structure":"notes"})"});
    server.enqueue("POST /v1/dictation/*/finalize",
                   {200, R"({"sessionId":"s2","text":"t","audioSeconds":2.5})"});
    server.enqueue("POST /v1/dictation/*/polish",
                   {200, R"({"sessionId":"s2","text":"T.","rawText":" \n "})"});

    EXPECT_EQ(railway.startSession(Structure::text), "s2");
    const RailwayRawTranscriptResult raw =
        railway.finalizeSession("s2", samples, 16000.0, "fr", Structure::text, {});
    EXPECT_EQ(raw.language, std::nullopt);  // the reply's, not the caller's
    // The reply's length wins over the 3.0 seconds that the samples would give.
    EXPECT_EQ(raw.audioSeconds, 2.5);
    // The caller's language still goes out in the request; index 1 is the finalize call, after the
    // start.
    EXPECT_EQ(bodyOf(server.requests().at(1)).at("language"), "fr");
    const RailwayPolishResult polished = railway.polishSession("s2", Structure::text);
    EXPECT_EQ(polished.rawText, "");  // present but blank: no fall back to the text
    // The structure named in the reply is logged in place of the requested one, text.
    EXPECT_EQ(entries("railway.dictation.start.success").at(0).metadata.at("structure"),
              PipelineLogValue::string("notes"));
    EXPECT_EQ(entries("railway.dictation.polish.success").at(0).metadata.at("rawLen"),
              PipelineLogValue::integer(0));
}

TEST_F(RailwayDictationServiceTest, TheFinalizeLatencyLeavesOutTheConversionOfTheSamples) {
    // Two minutes of audio: its base64 goes out in several parts, each converted as it is sent.
    const std::vector<float> recording(1'920'000, -0.25f);
    const RailwayRawTranscriptResult raw =
        railway.finalizeSession("s3", recording, 16000.0, std::nullopt, Structure::text, {});
    // Guards the next check: without conversions on the transport's thread the latency would be
    // 1234 in any case. A single conversion left in would make it 61,234.
    EXPECT_GT(serviceClock.conversions(), 1);
    EXPECT_EQ(raw.latencyMs, 1234);
    EXPECT_EQ(entries("railway.dictation.finalize.success").at(0).metadata.at("latencyMs"),
              PipelineLogValue::integer(1234));
    const nlohmann::json body = bodyOf(onlyRequest());
    const std::optional<WavFile> wav = encodeWAV(recording, 16000.0);
    std::string expected;
    wav->appendBase64(expected);
    // Base64 turns three bytes into four characters, so parts that did not end on such a group
    // would leave padding in the middle. Comparing with the file encoded in one go shows that the
    // joins are seamless.
    EXPECT_EQ(body.at("audioBase64"), expected);
}

TEST_F(RailwayDictationServiceTest, AnEmptyRecordingIsAnsweredWithoutARequest) {
    const RailwayRawTranscriptResult result =
        railway.finalizeSession(" id ", {}, 16000.0, "de", Structure::text, {});
    EXPECT_EQ(result, (RailwayRawTranscriptResult{" id ", "", "de", 0.0, 0}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(entries("railway.dictation.finalize.success").empty());
}

TEST_F(RailwayDictationServiceTest, FailuresReachTheCallerUnchangedAndUnlogged) {
    // Replies queued for the same route are used up in order: the first finalize call gets the
    // blank text, the second the 401.
    server.enqueue("POST /v1/dictation/*/finalize", {200, R"({"sessionId":"s","text":" \n "})"});
    server.enqueue("POST /v1/dictation/*/finalize", {401, R"({"code":"auth_required"})"});
    server.enqueue("POST /v1/dictation/start", {200, R"({"status":"started"})"});
    // Gives the kind of the ProxyError, or nullopt if the call returns. Any other exception passes
    // through and fails the test.
    const auto kindOf = [](auto&& call) -> std::optional<ProxyError::Kind> {
        try {
            call();
        } catch (const ProxyError& error) {
            return error.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(
        kindOf([&] { railway.finalizeSession("s", samples, 16000.0, std::nullopt, Structure::text, {}); }),
        ProxyError::Kind::invalidResponse);
    EXPECT_EQ(
        kindOf([&] { railway.finalizeSession("s", samples, 16000.0, std::nullopt, Structure::text, {}); }),
        ProxyError::Kind::unauthorized);
    EXPECT_EQ(kindOf([&] { railway.startSession(Structure::text); }), ProxyError::Kind::invalidResponse);

    try {
        // A rate that is not a number cannot be written as a WAV file, so the call has to fail
        // before anything is sent.
        railway.finalizeSession("s", samples, std::nan(""), std::nullopt, Structure::text, {});
        FAIL() << "an unencodable recording was sent";
    } catch (const RailwayDictationError& error) {
        EXPECT_EQ(error.kind(), RailwayDictationError::Kind::audioEncodingFailed);
        EXPECT_STREQ(error.what(),
                     "The operation couldn\u2019t be completed. (Parlendo.RailwayDictationError error 1.)");
    }
    // One request for each of the three failures above, so none was tried again, and none for the
    // recording that could not be encoded.
    EXPECT_EQ(server.requests().size(), 3u);
    // A result of 0 from rfind with start 0 means that the event begins with the prefix. Entries
    // of other layers are allowed, since only the service must stay silent.
    for (const PipelineLogEntry& entry : allEntries())
        EXPECT_NE(entry.event.rfind("railway.", 0), 0u) << entry.event;
}

TEST_F(RailwayDictationServiceTest, TheLocalServerHearsTheUploadAndAppliesTheCustomWords) {
    // The test keeps its own share of the recognizer, so that the samples it heard can be read at
    // the end.
    auto recognizer = std::make_shared<standin::testing::ScriptedRecognizer>("hi anna parlendo works");
    standin::StandinServer local(standin::Mode::local, standin::Options{.recognizer = recognizer});
    // The proxy already exists at this point, so the new address has to take effect through the
    // suite that its configuration was given.
    suite.set(ProxyConfig::kBaseUrlKey, local.baseUrl());
    // The local server gets a token that it issued itself, in place of the fixture's default one.
    sessionTokens.answer(local.signin().issueSessionToken("tester@parlendo.test"));
    std::vector<float> recording;
    // Every third sample becomes -1, whose sixteen set bits always yield at least one "/" in
    // base64, wherever they fall in a group. The others run through steps of 0.25 between -0.5 and
    // 0.5, so a lost or shifted sample would show. 16,000 of them last 1.0 second.
    for (int i = 0; i < 16'000; ++i) recording.push_back(i % 3 == 0 ? -0.00004f : 0.25f * (i % 5) - 0.5f);
    const WordReplacement word(Uuid::random(), "parlendo", "Parlendo");

    const std::string id = railway.startSession(Structure::email);
    const RailwayRawTranscriptResult raw =
        railway.finalizeSession(id, recording, 16000.0, std::nullopt, Structure::email, std::vector{word});
    const RailwayPolishResult polished = railway.polishSession(id, Structure::email);

    // The recognizer said "parlendo"; the custom word sent with the upload changed it before the
    // raw transcript came back.
    EXPECT_EQ(raw.text, "hi anna Parlendo works");
    EXPECT_EQ(raw.audioSeconds, 1.0);
    EXPECT_EQ(polished.text, "Hi Anna,\n\nParlendo works.\n\nBest regards,");
    // The samples are converted by the same function that gives WAV values, so the comparison can
    // be exact, with no tolerance.
    std::vector<std::int16_t> sent;
    for (const float sample : recording) sent.push_back(WavFile::pcmValue(sample));
    EXPECT_EQ(recognizer->lastSamples(), sent);
}

}  // namespace
}  // namespace parlendo
