/*
 * Uploads sample recordings through the realtime dictation client to a scripted server and checks
 * both ends: the result or error the caller gets, and the frames, texts and close code the server
 * recorded. Where the default script does not fit, a test scripts the server before it calls
 * upload, then reads the stream records and the pipeline log. A successful stream waits for the
 * ready message, says hello, waits to be accepted, sends frames within an acknowledgement window,
 * flushes, collects the transcripts and ends the session. Records and log entries pile up within a
 * test, so the table-driven tests find their own by counting cases.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "RealtimeFixture.h"
#include "platform/linux/ModuleEntry.h"
#include "services/LoadedWebSocketClient.h"

namespace parlendo {
namespace {

using Script = standin::RealtimeScript;
using Event = RealtimeDictationV2Event;

// Acknowledgements are cumulative: ack(3) covers frames 1 to 3, and the window test below depends
// on that.
std::string ack(std::int64_t sequence) {
    return R"({"type":"audio.ack","ackedSequence":)" + std::to_string(sequence) + "}";
}
// The text goes into the JSON unescaped, here and in polished(), so it must hold no quotes,
// backslashes or control characters.
std::string raw(const std::string& text) {
    return R"({"type":"segment.raw_final","text":")" + text + R"("})";
}
std::string polished(const std::string& text) {
    return R"({"type":"segment.polished","text":")" + text + R"("})";
}
const std::string kPolishing = R"({"type":"segment.polishing"})";

// Adds the upload step to the fixture, which supplies the server, the default client, the log and
// the list that onEvent fills.
class RealtimeUploadTest : public RealtimeFixture {
  protected:
    RealtimeDictationV2Result upload(std::size_t sampleCount) { return upload(client, sampleCount); }
    // Starts a new session for the upload, so a test that uploads repeatedly gets a separate
    // stream record each time. The overload above uses the fixture's default client; pass another
    // one to shorten a limit.
    RealtimeDictationV2Result upload(RealtimeDictationV2Client& via, std::size_t sampleCount) {
        return via.uploadAndFinalize(startSession(via), samples(sampleCount), onEvent);
    }
    // Fails the test unless the event was logged exactly once, but still returns so that the
    // caller can go on. With no match the entry is empty, and a later metadata.at() on it throws;
    // with several matches the last one is returned.
    PipelineLogEntry onlyEntry(std::string_view event) {
        const std::vector<PipelineLogEntry> found = entries(event);
        EXPECT_EQ(found.size(), 1u) << event;
        return found.empty() ? PipelineLogEntry{} : found.back();
    }
};

// 5000 samples of two bytes make 10000 bytes of audio. At 3200 bytes a frame that is three full
// frames (9600 bytes) and a last one of 400.
TEST_F(RealtimeUploadTest, UploadsTheRecordingInFramesAndReturnsBothTexts) {
    const RealtimeDictationV2Result result = upload(5000);

    EXPECT_EQ(result, (RealtimeDictationV2Result{"standin-realtime-1", "stand-in realtime transcript",
                                                 "Stand-in realtime transcript."}));
    // The callbacks arrive in the order the server sent its messages, including the polishing
    // notice that the result itself does not show.
    EXPECT_EQ(events,
              (std::vector<Event>{Event::rawFinal("stand-in realtime transcript"), Event::startedPolishing(),
                                  Event::polished("Stand-in realtime transcript.")}));
    const standin::RealtimeStreamRecord stream = streams().at(0);
    // Must stop the test here on a mismatch, because the loop below indexes four frames.
    ASSERT_EQ(stream.frames.size(), 4u);
    // A full frame holds 1600 samples, 100 ms at 16 kHz. The last holds 200 samples, 12.5 ms, and
    // its header carries the whole milliseconds only.
    const std::uint32_t durations[] = {100, 100, 100, 12};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto header = realtime::readFrameHeader(stream.frames[i]);
        // Sequences start at 1, not 0, which lets an acknowledged count of 0 mean that no frame
        // has arrived.
        EXPECT_EQ(header->sequence, i + 1);
        EXPECT_EQ(header->durationMs, durations[i]);
        EXPECT_EQ(stream.frames[i].size(), realtime::kFrameHeaderBytes + (i < 3 ? 3200 : 400));
    }
    // The first two bytes after the header must be the first sample, so the audio follows the
    // header directly and in the expected byte order.
    EXPECT_EQ(stream.frames[0].substr(realtime::kFrameHeaderBytes, 2), realtime::pcm16Data(samples(1)));
    // These are the client's text messages in order. The flush names segment 1, and the session
    // end comes last, after the transcripts.
    EXPECT_EQ(stream.texts,
              (std::vector<std::string>{R"({"type":"session.hello","resumeToken":"standin-resume-1"})",
                                        R"({"type":"segment.flush","segmentIndex":1})",
                                        R"({"type":"session.end"})"}));
    EXPECT_EQ(stream.clientCloseCode, 1000);
    EXPECT_EQ(stream.upgrade.target, "/v2/dictation/stream/standin-realtime-1");
    EXPECT_EQ(stream.upgrade.headers.at("x-parlendo-preview"), "realtime-v2");
    EXPECT_EQ(stream.upgrade.headers.at("authorization"), "Bearer session-token");
    EXPECT_EQ(stream.upgrade.headers.at("x-app-platform"), "macos");
    EXPECT_FALSE(stream.upgrade.headers.at("x-device-token").empty());

    const standin::RecordedRequest start = onlyRequest();
    EXPECT_EQ(start.target, "/v2/dictation/start");
    EXPECT_EQ(start.headers.at("x-parlendo-preview"), "realtime-v2");
    EXPECT_EQ(bodyOf(start), nlohmann::json::parse(R"({"format":"text","hostApp":"com.tessaro.parlendo",
                                                       "languageHint":"en","surface":"app"})"));

    // Besides the names this fixes their order: the upload is logged as finished before either
    // transcript, and the start call before the stream.
    EXPECT_EQ(realtimeEvents(),
              (std::vector<std::string>{"realtimeV2.start.success", "realtimeV2.stream.begin",
                                        "realtimeV2.stream.ready", "realtimeV2.stream.accepted",
                                        "realtimeV2.stream.uploaded", "realtimeV2.stream.rawFinal",
                                        "realtimeV2.stream.polishing", "realtimeV2.stream.polished"}));
    EXPECT_EQ(onlyEntry("realtimeV2.stream.begin").metadata,
              (PipelineLogMetadata{
                  {"sessionId", PipelineLogValue::string("standin-realtime-1")},
                  {"streamURL", PipelineLogValue::string(server.baseUrl().replace(0, 4, "ws") +
                                                         "/v2/dictation/stream/standin-realtime-1")},
                  {"pcmBytes", PipelineLogValue::integer(10000)},
                  {"frameBytes", PipelineLogValue::integer(3200)},
                  {"frameCount", PipelineLogValue::integer(4)}}));
    EXPECT_EQ(onlyEntry("realtimeV2.stream.uploaded").metadata.at("framesAcked"),
              PipelineLogValue::integer(4));
    EXPECT_EQ(onlyEntry("realtimeV2.stream.ready").metadata.at("type"),
              PipelineLogValue::string("session.ready"));
}

// Runs the same 5000-sample upload as the test above, but over the WebSocket client built into the
// shared library, so a fault in the library's entry point or its sockets shows up here.
TEST_F(RealtimeUploadTest, TheHttpModulesWebSocketsCarryTheStreamAsInTheProgram) {
    // By its path: under AddressSanitizer, whose dlopen is the caller, the test's run path is not
    // searched.
    LoadedWebSocketClient module([] {
        std::string problem;
        // The lookup yields an untyped address, so the cast must match the signature of the
        // exported function exactly; the compiler cannot check it.
        const auto open = reinterpret_cast<WebSocketClient* (*)()>(
            moduleEntry(PARLENDO_BINARY_DIR "/libparlendo-http.so", "parlendo_open_websockets", problem));
        // Throwing passes the loader's own explanation on, where calling a null pointer would just
        // crash.
        if (open == nullptr) throw std::runtime_error(problem);
        // The entry point returns a raw pointer that the caller owns, hence the unique_ptr around
        // it at once.
        return std::unique_ptr<WebSocketClient>(open());
    });
    RealtimeDictationV2Client viaModule{proxy, config, log, module, patientLimits()};
    const RealtimeDictationV2Session session =
        viaModule.startSession(Structure::text, std::string(kBundleId), std::nullopt, "app");

    EXPECT_EQ(viaModule.uploadAndFinalize(session, samples(5000), onEvent),
              (RealtimeDictationV2Result{"standin-realtime-1", "stand-in realtime transcript",
                                         "Stand-in realtime transcript."}));
    EXPECT_EQ(streams().at(0).frames.size(), 4u);
}

// With no samples the planned frame count is still logged as 1, while no frame is sent and none is
// acknowledged. The flush goes out all the same, since the transcript arrives.
TEST_F(RealtimeUploadTest, AnEmptyRecordingSendsNoFrameAndStillFinalises) {
    EXPECT_EQ(upload(0).rawText, "stand-in realtime transcript");
    EXPECT_TRUE(streams().at(0).frames.empty());
    EXPECT_EQ(onlyEntry("realtimeV2.stream.begin").metadata.at("frameCount"), PipelineLogValue::integer(1));
    EXPECT_EQ(onlyEntry("realtimeV2.stream.uploaded").metadata.at("framesAcked"),
              PipelineLogValue::integer(0));
}

// Each case uploads 48000 samples, 96000 bytes or 30 frames, which is well beyond the window of
// twelve. An ackEvery of 0 stops the server's regular acknowledgements, so just the scripted ones
// move the window.
TEST_F(RealtimeUploadTest, AtMostTwelveFramesAreOutWithoutAnAcknowledgement) {
    const struct {
        const char* name;
        Script script;
        std::uint64_t framesSent;
        std::string outcome;  // the error, "" for a result
    } cases[] = {
        {"nothing acknowledged: twelve frames, then the idle limit", Script{.ackEvery = 0}, 12,
         "The request timed out."},
        {"an ack of 3 with 12 out lets 13 to 15 go; a segment message meanwhile is dropped",
         Script{.ackEvery = 0, .afterFrame = {{12, {raw("early"), ack(3)}}}}, 15, "The request timed out."},
        {"an accepted count of 100 leaves nothing to wait for",
         Script{.accepted = R"({"type":"session.accepted","ackedSequence":100})", .ackEvery = 0}, 30, ""},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        server.scriptRealtime(c.script);
        // Cases that end in a timeout get a client with a short idle limit to keep the test quick.
        // The case that succeeds keeps the patient client, so that a slow machine cannot make it
        // fail.
        RealtimeDictationV2Client& via = c.outcome.empty() ? client : clientGivingUp({&RealtimeLimits::idle});
        EXPECT_EQ(failureOf([&] { upload(via, 48'000); }), c.outcome) << c.name;
        ++index;
        // One stream is recorded per case, so after case n the newest is at n - 1.
        const standin::RealtimeStreamRecord stream = streams(index).at(index - 1);
        // Comparing the whole list of sequences also catches frames that were repeated, skipped or
        // sent out of order, which a count would miss.
        EXPECT_EQ(sequences(stream), upTo(c.framesSent)) << c.name;
        // The client closes normally even when it gives up.
        EXPECT_EQ(stream.clientCloseCode, 1000) << c.name;
    }
}

// The number of texts sent shows how far the client got: 0 before the hello, 1 after it, 2 once
// the flush went out. A failed stream never reaches the session end. A close code of 0 in the
// table marks the cases where the client, not the server, closes the connection.
TEST_F(RealtimeUploadTest, ServerFailuresEndTheStreamWithTheirErrorLoggedAndClosed) {
    const std::string nack = R"({"type":"audio.nack","expectedSequence":2})";
    const struct {
        const char* name;
        Script script;
        std::string error;
        std::size_t textsSent;  // client text messages the server received
        int closeCode;          // in the failure log
    } cases[] = {
        {"a nack", Script{.afterFrame = {{2, {nack}}}},
         "Upstream error (409): Realtime V2 upload gap: " + nack, 1, 0},
        {"an error instead of the ready message", Script{.ready = R"({"type":"error","code":"full"})"},
         "Upstream error (409): Realtime V2 stream error [full]: Unknown realtime stream error", 0, 0},
        {"an error instead of the transcript",
         Script{.afterFlush = std::vector<std::string>{R"({"type":"session.error","message":"boom"})"}},
         "Upstream error (409): Realtime V2 stream error [unknown_error]: boom", 2, 0},
        {"an array for the accepted message", Script{.accepted = "[1]"}, "Invalid proxy response", 1, 0},
        {"the server closes mid-upload",
         Script{.close = Script::Close{Script::Stage::frame, 3, 4001, "draining"}},
         "The network connection was lost.", 1, 4001},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        server.scriptRealtime(c.script);
        EXPECT_EQ(failureOf([&] { upload(48'000); }), c.error) << c.name;
        ++index;
        const standin::RealtimeStreamRecord stream = streams(index).at(index - 1);
        EXPECT_EQ(stream.texts.size(), c.textsSent) << c.name;
        const std::vector<PipelineLogEntry> failures = entries("realtimeV2.stream.failed");
        // The log keeps the failures of earlier cases, so after case n there must be n of them.
        // More would mean that one failure was logged twice, and with none the calls to back()
        // below would be undefined.
        ASSERT_EQ(failures.size(), index) << c.name;
        EXPECT_EQ(failures.back().level, PipelineLogLevel::error);
        EXPECT_EQ(failures.back().message, c.error) << c.name;
        EXPECT_EQ(failures.back().metadata.at("authMode"), PipelineLogValue::string("authenticated"));
        EXPECT_EQ(failures.back().metadata.at("hasPreviewHeader"), PipelineLogValue::boolean(true));
        // When the server closes first, its code and reason belong in the log. Otherwise the
        // client closes with 1000 and the entry has no close reason.
        if (c.closeCode != 0) {
            EXPECT_EQ(failures.back().metadata.at("closeCode"), PipelineLogValue::integer(c.closeCode))
                << c.name;
            EXPECT_EQ(failures.back().metadata.at("closeReason"), PipelineLogValue::string("draining"));
        } else {
            EXPECT_EQ(stream.clientCloseCode, 1000) << c.name;
            EXPECT_FALSE(failures.back().metadata.contains("closeReason"));
        }
    }
}

// The frames are always accepted here; what varies is what the server sends after the flush. A
// missing raw transcript is an error, even if a polished one came, while a missing polished text
// just leaves the result without one.
TEST_F(RealtimeUploadTest, TheTranscriptsFollowTheirDeadlines) {
    const struct {
        const char* name;
        std::vector<std::string> afterFlush;
        std::string outcome;  // "raw|polished", "raw|-" without polish, or the error
        std::vector<Event> events;
        // Null means that both texts arrive and the patient client is used. Otherwise it points to
        // the one limit to shorten, so the case ends soon and for the intended reason.
        std::chrono::milliseconds RealtimeLimits::*ending = nullptr;  // the limit the case waits out
    } cases[] = {
        {"polished before raw",
         {polished("P"), raw("R")},
         "R|P",
         {Event::polished("P"), Event::rawFinal("R")}},
        {"two raw finals: the second counts, then the polish wait ends",
         {raw("first"), raw("second")},
         "second|-",
         {Event::rawFinal("first"), Event::rawFinal("second")},
         &RealtimeLimits::polish},
        {"blank or missing raw texts and other messages are skipped",
         {raw("  "), R"({"type":"segment.raw_final"})", ack(9), R"({"type":"segment.other"})", raw(" x "),
          polished("y")},
         "x|y",
         {Event::rawFinal("x"), Event::polished("y")}},
        {"polishing only: the polish is deferred",
         {raw("r"), kPolishing},
         "r|-",
         {Event::rawFinal("r"), Event::startedPolishing()},
         &RealtimeLimits::polish},
        {"no raw transcript",
         {},
         "Upstream error (408): Realtime V2 raw transcript timed out",
         {},
         &RealtimeLimits::rawTranscript},
        {"a polished text without a raw one",
         {polished("p")},
         "Upstream error (408): Realtime V2 raw transcript timed out",
         {Event::polished("p")},
         &RealtimeLimits::rawTranscript},
    };
    for (const auto& c : cases) {
        server.scriptRealtime(Script{.afterFlush = c.afterFlush});
        // The fixture's event list outlives an upload, so without this a case would also see the
        // events of those before it.
        events.clear();
        std::string outcome;
        try {
            const RealtimeDictationV2Result result =
                upload(c.ending == nullptr ? client : clientGivingUp({c.ending}), 100);
            outcome = result.rawText + "|" + result.polishedText.value_or("-");
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
        EXPECT_EQ(events, c.events) << c.name;
    }
    // Two of the six cases return a raw text without a polished one. The two that fail for want of
    // a raw text must not count as deferred.
    EXPECT_EQ(entries("realtimeV2.stream.polishDeferred").size(), 2u);
}

TEST_F(RealtimeUploadTest, AnOversizedServerMessageFailsTheStreamInsteadOfFillingMemory) {
    // The shift gives 2097152 letters, 2 MiB in a single message.
    server.scriptRealtime(Script{.afterFlush = std::vector<std::string>{raw(std::string(2 << 20, 'a'))}});
    EXPECT_EQ(failureOf([&] { upload(10); }), "resource exceeds maximum size");
    EXPECT_EQ(entries("realtimeV2.stream.failed").size(), 1u);
}

TEST_F(RealtimeUploadTest, TextLengthsCountCharacters) {
    // After trimming, the first text has five characters but six bytes in UTF-8, where the
    // accented letter takes two. The second has one character in two bytes. A length in bytes
    // would log 6 and 2.
    server.scriptRealtime(
        Script{.afterFlush = std::vector<std::string>{raw(" h\u00e9llo "), polished("\u00e9")}});
    upload(10);
    EXPECT_EQ(onlyEntry("realtimeV2.stream.rawFinal").metadata.at("textLen"), PipelineLogValue::integer(5));
    EXPECT_EQ(onlyEntry("realtimeV2.stream.polished").metadata.at("textLen"), PipelineLogValue::integer(1));
}

TEST_F(RealtimeUploadTest, AServerThatTalksButNeverAcknowledgesIsGivenUpOnAtTheUploadLimit) {
    // A message every 100 ms keeps every single wait inside the idle limit, which is not shortened.
    server.scriptRealtime(Script{
        .ackEvery = 0, .chatter = {{R"({"type":"session.keepalive"})", std::chrono::milliseconds(100)}}});
    // Shortens the limit on the whole upload alone, so it must be this one that ends the wait.
    RealtimeDictationV2Client& impatient = clientGivingUp({&RealtimeLimits::upload});
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { upload(impatient, 48'000); }), "The request timed out.");
    // Proves that the client really waited for the limit and did not fail early with the same
    // message.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kGivenUpAfter);
    EXPECT_EQ(streams(1).at(0).clientCloseCode, 1000);
}

TEST_F(RealtimeUploadTest, ASilentServerIsGivenUpOn) {
    // The server falls silent at either of the two points where the client waits before it may
    // send audio, and both must end by the idle limit.
    for (const Script& script : {Script{.ready = std::nullopt}, Script{.accepted = std::nullopt}}) {
        server.scriptRealtime(script);
        EXPECT_EQ(failureOf([&] { upload(clientGivingUp({&RealtimeLimits::idle}), 100); }),
                  "The request timed out.");
    }
    // No reply to the session end changes nothing.
    server.scriptRealtime(Script{.afterEnd = std::nullopt});
    // By now the transcript is in hand, so the client waits out the short reply limit and then
    // returns the result.
    EXPECT_EQ(upload(clientGivingUp({&RealtimeLimits::sessionEndReply}), 100).rawText,
              "stand-in realtime transcript");
}

}  // namespace
}  // namespace parlendo
