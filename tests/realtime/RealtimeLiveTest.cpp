#include <gtest/gtest.h>

#include "RealtimeFixture.h"

namespace parlendo {
namespace {

using Script = standin::RealtimeScript;

class RealtimeLiveTest : public RealtimeFixture {
  protected:
    RealtimeDictationV2Session startLive() {
        return client.startLiveSession(Structure::text, std::string(kBundleId), std::nullopt, "app");
    }
    // Chunks of 1000 samples do not line up with frames of 1600, so the client has to cut frames
    // across calls. A count of 0 makes no call at all.
    void append(std::size_t sampleCount, std::size_t chunk = 1000) {
        for (std::size_t done = 0; done < sampleCount; done += chunk)
            client.appendLiveAudio(samples(std::min(chunk, sampleCount - done)));
    }
    std::vector<std::int64_t> framesAcked() {
        std::vector<std::int64_t> found;
        for (const PipelineLogEntry& entry : entries("realtimeV2.stream.uploaded"))
            found.push_back(entry.metadata.at("framesAcked").integerValue());
        return found;
    }
};

TEST_F(RealtimeLiveTest, FramesAreCutFromTheAudioAndTheTailGoesAtTheEnd) {
    // A full 100 ms frame is 3200 bytes, or 1600 samples. 5000 samples make 10,000 bytes: three
    // full frames and 400 bytes over, whose 12.5 ms is written as 12. Ten samples last 0.625 ms,
    // but the duration is at least 1.
    const struct {
        const char* name;
        std::size_t samples;
        std::vector<std::size_t> pcmBytes;
        std::uint32_t lastDuration;
    } cases[] = {
        {"three full frames and a tail", 5000, {3200, 3200, 3200, 400}, 12},
        {"a tail under a millisecond", 10, {20}, 1},
        {"no audio at all", 0, {}, 0},
    };
    std::size_t index = 0;
    for (const auto& c : cases) {
        const RealtimeDictationV2Session session = startLive();
        append(c.samples);
        const RealtimeDictationV2Result result = client.finalizeLiveSession(onEvent);
        EXPECT_EQ(result.sessionID, session.sessionID) << c.name;
        EXPECT_EQ(result.polishedText, "Stand-in realtime transcript.") << c.name;

        ++index;
        // The server keeps the streams of earlier cases, so the second case waits for two ended
        // streams and reads the one at position 1.
        const standin::RealtimeStreamRecord stream = streams(index).at(index - 1);
        std::vector<std::size_t> sizes;
        for (const std::string& frame : stream.frames)
            sizes.push_back(frame.size() - realtime::kFrameHeaderBytes);
        EXPECT_EQ(sizes, c.pcmBytes) << c.name;
        EXPECT_EQ(sequences(stream), upTo(c.pcmBytes.size())) << c.name;
        if (!stream.frames.empty()) {
            EXPECT_EQ(realtime::readFrameHeader(stream.frames.back())->durationMs, c.lastDuration) << c.name;
        }
        EXPECT_EQ(stream.clientCloseCode, 1000) << c.name;
        // The case without audio needs an upload entry of its own with a count of 0; without one,
        // back() would still give the previous case's 1.
        EXPECT_EQ(framesAcked().back(), static_cast<std::int64_t>(c.pcmBytes.size())) << c.name;
    }
    EXPECT_TRUE(entries("realtimeV2.stream.failed").empty());
    EXPECT_EQ(entries("realtimeV2.live.begin").size(), 3u);
}

TEST_F(RealtimeLiveTest, TheSenderHoldsTwelveFramesAndKeepsItsFirstFailure) {
    const std::string nack = R"({"type":"audio.nack","expectedSequence":4})";
    // Nothing is acknowledged when ackEvery is 0, so unacknowledged frames pile up until the
    // sender has to wait.
    server.scriptRealtime(Script{.ackEvery = 0, .afterFrame = {{3, {nack}}}});
    startLive();
    // Twenty frames' worth: the sender stops at twelve and reads the nack while it waits.
    append(32'000);
    const std::string expected = "Upstream error (409): Realtime V2 upload gap: " + nack;
    // The failure surfaces when finalising. The append above has to return normally, as a throw
    // there would end the test.
    EXPECT_EQ(failureOf([&] { client.finalizeLiveSession(onEvent); }), expected);

    const standin::RealtimeStreamRecord stream = streams().at(0);
    EXPECT_EQ(sequences(stream), upTo(12));
    EXPECT_EQ(stream.clientCloseCode, 1000);
    const std::vector<PipelineLogEntry> failures = entries("realtimeV2.stream.failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, expected);
    EXPECT_TRUE(framesAcked().empty());
    // The stream is gone with its failure.
    EXPECT_EQ(failureOf([&] { client.finalizeLiveSession(onEvent); }), "Invalid proxy response");
}

TEST_F(RealtimeLiveTest, AFailedGreetingClosesAsGoingAwayAndKeepsNoStream) {
    server.scriptRealtime(Script{.ready = R"({"type":"error","code":"denied","message":"no"})"});
    EXPECT_EQ(failureOf([&] { startLive(); }), "Upstream error (409): Realtime V2 stream error [denied]: no");
    EXPECT_EQ(streams().at(0).clientCloseCode, 1001);
    EXPECT_EQ(entries("realtimeV2.stream.failed").size(), 1u);
    // Audio given without a stream is dropped quietly; a throw here would fail the test.
    client.appendLiveAudio(samples(4000));
    EXPECT_EQ(failureOf([&] { client.finalizeLiveSession(onEvent); }), "Invalid proxy response");
}

TEST_F(RealtimeLiveTest, CancellingAndRestartingCloseTheOpenStreamAsGoingAway) {
    // Finalising or cancelling without a stream.
    EXPECT_EQ(failureOf([&] { client.finalizeLiveSession(onEvent); }), "Invalid proxy response");
    client.cancelLiveSession();
    client.cancelLiveSession();

    startLive();
    append(1000);
    startLive();  // the first stream is closed before the second is requested
    append(4000);
    EXPECT_EQ(client.finalizeLiveSession(onEvent).sessionID, "standin-realtime-2");
    startLive();
    client.cancelLiveSession();
    client.cancelLiveSession();
    EXPECT_EQ(failureOf([&] { client.finalizeLiveSession(onEvent); }), "Invalid proxy response");

    const std::vector<standin::RealtimeStreamRecord> all = streams(3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].clientCloseCode, 1001);
    EXPECT_EQ(all[1].clientCloseCode, 1000);
    EXPECT_EQ(all[2].clientCloseCode, 1001);
    // 4000 samples are 8000 bytes: two full frames and a 1600-byte tail. Had the first stream's
    // 1000 samples been carried over, there would be four frames.
    EXPECT_EQ(sequences(all[1]), upTo(3));
    EXPECT_EQ(server.requests().size(), 3u);  // three start requests, in turn
    EXPECT_TRUE(entries("realtimeV2.stream.failed").empty());
}

TEST_F(RealtimeLiveTest, ASenderLeftFromAnEarlierStreamNeverTouchesTheNewOne) {
    // The first stream's sender waits for an acknowledgement that never comes.
    server.scriptRealtime(Script{.ackEvery = 0});
    startLive();
    append(32'000);
    // Restarting closes the first stream under its waiting sender; the failure that brings it is
    // logged for the first stream and kept nowhere.
    server.scriptRealtime(Script{});
    startLive();
    append(5000);
    // Finalising throws a failure its stream has kept, so getting a result shows that the first
    // sender's failure did not reach this stream.
    const RealtimeDictationV2Result result = client.finalizeLiveSession(onEvent);
    EXPECT_EQ(result.sessionID, "standin-realtime-2");

    const std::vector<standin::RealtimeStreamRecord> all = streams(2);
    EXPECT_EQ(all[0].clientCloseCode, 1001);
    EXPECT_EQ(sequences(all[1]), upTo(4));
    // No entry at all passes too; what the loop rules out is a failure logged under the second
    // session.
    for (const PipelineLogEntry& failure : entries("realtimeV2.stream.failed"))
        EXPECT_EQ(failure.metadata.at("sessionId"), PipelineLogValue::string("standin-realtime-1"));
}

}  // namespace
}  // namespace parlendo
