#include <gtest/gtest.h>

#include "HybridTranscriptionFixture.h"
#include "realtime/RealtimeDictationV2Client.h"
#include "server/realtime/RealtimeScript.h"
#include "services/ProxyError.h"

namespace parlendo {
namespace {

using Event = RealtimeDictationV2Event;

class HybridTranscriptionRealtimeTest : public HybridTranscriptionFixture {
  protected:
    // A dictation with the realtime switch on (a start turns it off, so it is set after the start).
    HybridTranscriptionResult dictateRealtime(std::size_t sampleCount, bool liveSession = false) {
        service.startTranscription(Structure::email);
        service.setUseExperimentalRealtimeV2(true);
        // Set in each call, false included, so a live session asked for by one dictation does not
        // carry over to the next.
        service.setUseExperimentalRealtimeV2LiveSession(liveSession);
        deliver(sampleCount);
        return service.stopTranscription(Structure::email);
    }
    std::vector<std::string> eventsAfterStop() {
        std::vector<std::string> all = events();
        const auto stopped = std::find(all.rbegin(), all.rend(), "hybrid.stopped");
        return {stopped.base(), all.end()};
    }
    PipelineLogEntry lastEntry(std::string_view event) {
        // Without a match a default entry comes back, so a comparison fails in the usual way;
        // back() on an empty vector would be undefined.
        const std::vector<PipelineLogEntry> found = entries(event);
        return found.empty() ? PipelineLogEntry{} : found.back();
    }
};

TEST_F(HybridTranscriptionRealtimeTest, TheRealtimeResultIsCorrectedAndJudgedLikeTheOthers) {
    storage.saveCustomWords({WordReplacement(Uuid::random(), "teh", "the")});
    // The delegate's partial text comes from the rawFinal event and the final text from the
    // returned result, and the custom words are applied to both. The polished event's text is not
    // used. "Teh cat sat." becomes "the cat sat.", as the match ignores case and puts in the
    // replacement as written.
    realtime.upload = {
        {Event::rawFinal("teh cat sat"), Event::startedPolishing(), Event::polished("ignored")},
        {"rt-7", "teh cat sat", "Teh cat sat."},
        nullptr};

    EXPECT_EQ(dictateRealtime(16'000),
              HybridTranscriptionResult("the cat sat.", "the cat sat", "realtime_v2+gemini", 0, false));
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"partial:", "partial:the cat sat", "polishing",
                                                             "complete:realtime_v2+gemini"}));
    ASSERT_EQ(realtime.starts.size(), 1u);
    EXPECT_EQ(realtime.starts[0].structure, Structure::email);
    EXPECT_EQ(realtime.starts[0].hostApp, kBundleId);
    EXPECT_EQ(realtime.starts[0].clientSessionID, context.sessionId.upper());
    EXPECT_EQ(realtime.starts[0].surface, "app");
    EXPECT_EQ(realtime.uploadedSamples, 16'000u);
    // A realtime result leaves the batch session unstarted: no request reaches the server.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(eventsAfterStop(), (std::vector<std::string>{"hybrid.experimentalV2.sessionStarted",
                                                           "hybrid.experimentalV2.raw", "hybrid.complete"}));
    EXPECT_EQ(lastEntry("hybrid.experimentalV2.sessionStarted").metadata,
              (PipelineLogMetadata{{"sessionId", PipelineLogValue::string("rt-7")},
                                   {"frameMs", PipelineLogValue::integer(80)}}));
    EXPECT_EQ(lastEntry("hybrid.experimentalV2.raw").metadata,
              (PipelineLogMetadata{{"sessionId", PipelineLogValue::string("rt-7")},
                                   {"audioSec", PipelineLogValue::real(1.0)},
                                   {"rawLen", PipelineLogValue::integer(11)},
                                   {"hasPolished", PipelineLogValue::boolean(true)}}));
    EXPECT_EQ(lastEntry("hybrid.complete").metadata.at("pipeline"), PipelineLogValue::string("realtime_v2"));

    // Without a context the session carries no client identifier; without a polish the raw text stands.
    service.setLogContext(std::nullopt);
    realtime.upload = {{}, {"rt-8", "teh end", std::nullopt}, nullptr};
    EXPECT_EQ(dictateRealtime(16'000).method, "realtime_v2");
    EXPECT_EQ(realtime.starts.back().clientSessionID, std::nullopt);
    EXPECT_EQ(lastEntry("hybrid.experimentalV2.raw").metadata.at("hasPolished"),
              PipelineLogValue::boolean(false));

    // An over-compressed polish is named as the realtime route's.
    realtime.upload = {{}, {"rt-9", words(100), "Summary."}, nullptr};
    // One word for 100 in a dictation of 60 s is far below 55 %, so the polish is dropped and the
    // method loses its +gemini part.
    EXPECT_EQ(dictateRealtime(960'000).method, "realtime_v2");
    EXPECT_EQ(eventsAfterStop(),
              (std::vector<std::string>{"hybrid.experimentalV2.sessionStarted", "hybrid.experimentalV2.raw",
                                        "hybrid.gemini.overCompressed", "hybrid.complete"}));
    EXPECT_EQ(lastEntry("hybrid.gemini.overCompressed").metadata.at("pipeline"),
              PipelineLogValue::string("realtime_v2"));
}

TEST_F(HybridTranscriptionRealtimeTest, RealtimeFailuresFallThroughUnlessRefusedOrStrict) {
    // What matters is the kind of error: the refusal ends the dictation on either realtime route,
    // while the other two let the next route try unless strict mode is on.
    const auto invalid = std::make_exception_ptr(ProxyError::invalidResponse());
    const auto refused = std::make_exception_ptr(ProxyError::unauthorized("Session expired"));
    const auto unavailable = std::make_exception_ptr(ProxyError::upstreamError(408, "Realtime V2 raw transcript timed out"));
    const ScriptedRealtimeClient::Script answers{{}, {"rt-1", "live words", "Live words."}, nullptr};
    // liveFailure strikes when the live stream is finalized, startFailure when an upload session
    // is started. Null lets that step succeed.
    struct Case {
        const char* name;
        bool liveSession;
        bool strict;
        std::exception_ptr liveFailure;
        std::exception_ptr startFailure;
        std::vector<std::string> events;
        std::string outcome;  // the result's method, or the thrown error's text
    };
    // A refusal leaves only hybrid.voxtral.failed in the log, without the
    // hybrid.experimentalV2.failed entry that other failures write first. After a failed live
    // stream an upload is tried, and the batch session answers only when that fails too.
    const std::vector<Case> cases{
        {"upload fails: the batch session takes over",
         false,
         false,
         nullptr,
         invalid,
         {"hybrid.experimentalV2.failed", "hybrid.railwaySession.raw", "hybrid.complete"},
         "railway+gemini"},
        {"a refusal ends the dictation at once",
         false,
         false,
         nullptr,
         refused,
         {"hybrid.voxtral.failed"},
         "Session expired"},
        {"strict mode ends it after the warning",
         false,
         true,
         nullptr,
         unavailable,
         {"hybrid.experimentalV2.failed", "hybrid.voxtral.failed"},
         "Upstream error (408): Realtime V2 raw transcript timed out"},
        {"live stream fails: an upload answers",
         true,
         false,
         invalid,
         nullptr,
         {"hybrid.experimentalV2.failed", "hybrid.experimentalV2.sessionStarted", "hybrid.experimentalV2.raw",
          "hybrid.complete"},
         "realtime_v2+gemini"},
        {"live stream and upload fail: the batch session takes over",
         true,
         false,
         invalid,
         unavailable,
         {"hybrid.experimentalV2.failed", "hybrid.experimentalV2.uploadFallbackFailed",
          "hybrid.railwaySession.raw", "hybrid.complete"},
         "railway+gemini"},
        {"a refused live stream ends the dictation at once",
         true,
         false,
         refused,
         nullptr,
         {"hybrid.voxtral.failed"},
         "Session expired"},
    };
    for (const Case& c : cases) {
        // The fixture lives through the whole loop, so the switch and the scripts are replaced for
        // each case; a failure left over from one would decide the next.
        storage.setLocalRealtimeV2StrictMode(c.strict);
        realtime.live = {{}, {}, c.liveFailure};
        realtime.upload = answers;
        realtime.startFailure = c.startFailure;
        std::string outcome;
        try {
            outcome = dictateRealtime(16'000, c.liveSession).method;
        } catch (const std::exception& error) {
            outcome = error.what();
            EXPECT_EQ(delegate->reports().back(), "fail:" + outcome) << c.name;
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(eventsAfterStop(), c.events) << c.name;
    }
    // Three of the six cases ask for a live session and finalize it once each; the upload cases
    // leave it alone.
    EXPECT_EQ(realtime.liveFinalizes, 3);
}

TEST_F(HybridTranscriptionRealtimeTest, WithTheStreamingClientTheSwitchedOnRouteStreamsToTheStandIn) {
    // The fixture's own service holds the scripted client, so this test builds a second one. Both
    // share the microphone, the log and the delegate, but only this one is started, so the entries
    // and reports are its own.
    HybridTranscriptionService streaming(
        proxy, storage, log, clock, std::string(kBundleId),
        std::make_unique<AudioCaptureService>(microphone, log, std::string(kBundleId)),
        std::make_unique<RealtimeDictationV2Client>(proxy, config, log, webSockets));
    streaming.setDelegate(delegate);
    streaming.setLogContext(context);
    streaming.startTranscription(Structure::text);
    streaming.setUseExperimentalRealtimeV2(true);
    deliver(16'000);

    const HybridTranscriptionResult result = streaming.stopTranscription(Structure::text);
    EXPECT_EQ(result.method, "realtime_v2+gemini");
    EXPECT_EQ(result.text, "Stand-in realtime transcript.");
    EXPECT_EQ(result.rawText, "stand-in realtime transcript");
    EXPECT_EQ(eventsAfterStop(), (std::vector<std::string>{"hybrid.experimentalV2.sessionStarted",
                                                           "hybrid.experimentalV2.raw", "hybrid.complete"}));
    const std::vector<standin::RealtimeStreamRecord> streams = server.awaitRealtimeStreams(1);
    ASSERT_EQ(streams.size(), 1u);
    // At 16,000 samples a second a frame holds 1,600, so 16,000 samples fill 10 frames with none
    // left over.
    EXPECT_EQ(streams[0].frames.size(), 10u);  // one second in frames of 100 ms
    // 1000 is the WebSocket code for a normal closure.
    EXPECT_EQ(streams[0].clientCloseCode, 1000);
}

}  // namespace
}  // namespace parlendo
