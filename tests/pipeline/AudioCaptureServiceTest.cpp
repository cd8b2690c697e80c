/*
 * Drives AudioCaptureService through whole recordings with a scripted input in place of a
 * microphone. A test sets the input's format, starts the service, delivers buffers by hand and
 * compares the samples from the stop with ramps whose values show which frames survived. The same
 * runs are checked a second time through the pipeline log, where order, level and metadata of the
 * entries matter. Further tests cover refused and failed starts, the length limit, and who still
 * owns samples after they are handed out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "diagnostics/PipelineLogFixture.h"
#include "pipeline/AudioCaptureService.h"
#include "platform/fake/ScriptedAudioInput.h"

namespace parlendo {
namespace {

using ::testing::ElementsAreArray;

// Consecutive values from start, so a lost, repeated or leftover frame shows up as a wrong number.
std::vector<float> ramp(std::size_t frames, float start = 0.0f) {
    std::vector<float> x(frames);
    std::iota(x.begin(), x.end(), start);
    return x;
}

class AudioCaptureServiceTest : public PipelineLogFixture {
  protected:
    // The engineSetup entry is written at debug level, so the threshold is lowered first. The log
    // already exists by then and takes up the new setting through reloadConfiguration.
    AudioCaptureServiceTest() {
        defaults.set(PipelineLog::kMinLevelKey, std::string("debug"));
        log->reloadConfiguration();
        capture.setLogContext(context);
    }

    // The entries of the "audio" category in the order written: the clock stands still, and
    // entries of one second keep their file order.
    std::vector<PipelineLogEntry> audioEntries() {
        // Flushed before reading, so that entries still waiting to be written are not missed.
        log->flush();
        std::vector<PipelineLogEntry> result;
        for (auto& entry : log->recentEntries(1000)) {
            if (entry.category == "audio") result.push_back(std::move(entry));
        }
        return result;
    }
    std::vector<std::string> audioEvents() {
        std::vector<std::string> events;
        for (const auto& entry : audioEntries()) events.push_back(entry.event);
        return events;
    }

    PipelineLogContext context{Uuid::random(), FakeClock::kInitialUptime, "test", std::nullopt, std::nullopt,
                               false};
    // Declared before the service that refers to it, and so destroyed after it: the service's
    // destructor still has to stop a running stream on this input.
    ScriptedAudioInput input;
    AudioCaptureService capture{input, *log, "com.tessaro.parlendo"};
};

TEST_F(AudioCaptureServiceTest, RecordsChannelZeroAt16kHzAndLogsTheRecording) {
    input.setInputFormat({48000.0, 2});
    capture.startRecording();
    EXPECT_TRUE(capture.isRecording());
    EXPECT_EQ(input.tapFormat(), (AudioFormat{48000.0, 2}));
    // The service asks for 1024 frames per buffer, the size most tests here deliver.
    EXPECT_EQ(input.requestedFramesPerBuffer(), 1024u);

    const auto left = ramp(1024);
    // No ramp value is negative, so a trace of the second channel in the result would stand out.
    const std::vector<float> right(1024, -1.0f);
    ASSERT_TRUE(input.deliver({left, right}));
    ASSERT_TRUE(input.deliver({left, right}));
    const CapturedSamples samples = capture.stopRecording();

    // One buffer gives 1024 / 3 = 341.3, cut to 341 samples, and two give 682. Index 340 reads
    // frame 3 x 340 = 1020 of the first buffer, and index 341 is frame 0 of the second.
    ASSERT_EQ(samples->size(), 682u);
    EXPECT_EQ((*samples)[340], 1020.0f);
    EXPECT_EQ((*samples)[341], 0.0f) << "each buffer starts afresh";
    EXPECT_FALSE(capture.isRecording());
    EXPECT_FALSE(input.isRunning());
    // The stopped recording stays available from the service until it is released or another start
    // drops it.
    EXPECT_EQ(*capture.recordedSamples(), *samples);

    const auto entries = audioEntries();
    // A plain recording writes exactly these four entries: start, engineSetup, started, stopped.
    // The indexes below depend on that.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].event, "audioCapture.start");
    EXPECT_EQ(entries[0].function, "startRecording()");
    EXPECT_EQ(entries[0].sessionId, context.sessionId);
    EXPECT_EQ(entries[0].metadata.at("isKeyboardExtension"), PipelineLogValue::boolean(false));
    // The log is expected to carry this text even though a scripted input is behind the service
    // here.
    EXPECT_EQ(entries[0].metadata.at("captureMethod"), PipelineLogValue::string("AVAudioEngine"));
    EXPECT_EQ(entries[1].event, "audioCapture.engineSetup");
    EXPECT_EQ(entries[1].level, PipelineLogLevel::debug);
    EXPECT_EQ(entries[1].metadata.at("inputSampleRate"), PipelineLogValue::real(48000.0));
    EXPECT_EQ(entries[1].metadata.at("resampleRatio"), PipelineLogValue::real(16000.0 / 48000.0));
    // 1800 seconds at 16000 samples a second make the 28,800,000 samples at which a recording is
    // cut.
    EXPECT_EQ(entries[1].metadata.at("maxCapturedSeconds"), PipelineLogValue::real(1800.0));
    EXPECT_EQ(entries[2].event, "audioCapture.started");
    EXPECT_EQ(entries[2].metadata.at("method"), PipelineLogValue::string("AVAudioEngine"));
    EXPECT_EQ(entries[3].event, "audioCapture.stopped");
    EXPECT_EQ(entries[3].function, "stopRecording()");
    EXPECT_EQ(entries[3].metadata.at("sampleCount"), PipelineLogValue::integer(682));
    EXPECT_EQ(entries[3].metadata.at("durationSec"), PipelineLogValue::real(682 / 16000.0));

    // The stopped stream closes on a thread of its own, at the latest before the next one opens.
    capture.startRecording();
    // Two streams were made in total but only one lives, so the first was fully closed before the
    // second opened.
    EXPECT_EQ(input.streamsMade(), 2);
    EXPECT_EQ(input.liveStreams(), 1);
}

TEST_F(AudioCaptureServiceTest, KeyboardBundleIsReportedInTheStartEntry) {
    // A second service on the same input, differing in its bundle identifier; the fixture's own,
    // without ".keyboard", is reported as false.
    AudioCaptureService keyboard(input, *log, "com.tessaro.parlendo.keyboard");
    keyboard.startRecording();
    keyboard.stopRecording();
    EXPECT_EQ(audioEntries().front().metadata.at("isKeyboardExtension"), PipelineLogValue::boolean(true));
}

TEST_F(AudioCaptureServiceTest, SecondStartIsRefusedAndLeavesTheRecordingRunning) {
    capture.startRecording();
    const auto before = audioEvents().size();
    // Caught by hand because both the kind and the text are checked; FAIL covers the case that
    // nothing is thrown.
    try {
        capture.startRecording();
        FAIL() << "expected alreadyRecording";
    } catch (const AudioCaptureError& error) {
        EXPECT_EQ(error.kind(), AudioCaptureError::Kind::alreadyRecording);
        EXPECT_STREQ(error.what(), "Already recording");
    }
    // The refusal comes before anything is logged or opened, so neither the entries nor the stream
    // count move, and the first recording still takes the 100 samples below.
    EXPECT_EQ(audioEvents().size(), before);
    EXPECT_EQ(input.streamsMade(), 1);
    EXPECT_TRUE(input.deliverMono(ramp(100)));
    EXPECT_EQ(capture.stopRecording()->size(), 100u);
}

TEST_F(AudioCaptureServiceTest, StopAndCancelWithNothingRecordingChangeNothing) {
    capture.startRecording();
    input.deliverMono(ramp(24000 / 2));
    input.deliverMono(ramp(24000 / 2));
    capture.stopRecording();
    // Two buffers of 12000 samples are 24000, and 24000 / 16000 gives 1.5 seconds.
    EXPECT_EQ(capture.capturedDuration(), 1.5);
    const auto before = audioEvents().size();

    // An idle stop returns nothing, yet the samples of the last real stop remain in
    // recordedSamples. Callers must not take the empty result for a sign that those are gone.
    EXPECT_TRUE(capture.stopRecording()->empty());
    capture.cancelRecording();
    EXPECT_EQ(audioEvents().size(), before);
    EXPECT_EQ(capture.recordedSamples()->size(), 24000u);

    // The next start forgets them.
    capture.startRecording();
    EXPECT_TRUE(capture.recordedSamples()->empty());
    EXPECT_EQ(capture.capturedDuration(), 0.0);
}

TEST_F(AudioCaptureServiceTest, InputWithoutRateOrChannelsFallsBackTo48kHzMono) {
    // A rate of 0 allows no usable ratio, and without channels there is no channel zero to read.
    // Either fault replaces the whole format: 44100 Hz with 0 channels also becomes 48 kHz mono,
    // its usable rate being dropped.
    for (const AudioFormat reported : {AudioFormat{0.0, 2}, AudioFormat{44100.0, 0}}) {
        input.setInputFormat(reported);
        capture.startRecording();
        EXPECT_EQ(input.tapFormat(), (AudioFormat{48000.0, 1}));
        input.deliverMono(ramp(1024));
        EXPECT_EQ(capture.stopRecording()->size(), 341u);
    }
    const auto entries = audioEntries();
    ASSERT_GE(entries.size(), 2u);
    // The warning stands between the start entry and engineSetup. It carries the values as
    // reported by the input, while the ratio in the next entry comes from the fallback.
    EXPECT_EQ(entries[1].event, "audioCapture.invalidFormat");
    EXPECT_EQ(entries[1].level, PipelineLogLevel::warning);
    EXPECT_EQ(entries[1].metadata.at("sampleRate"), PipelineLogValue::real(0.0));
    EXPECT_EQ(entries[1].metadata.at("channelCount"), PipelineLogValue::integer(2));
    EXPECT_EQ(entries[2].metadata.at("resampleRatio"), PipelineLogValue::real(16000.0 / 48000.0));
}

TEST_F(AudioCaptureServiceTest, FailedStartLeavesNothingBehindAndTheNextStartWorks) {
    // Affects one start only, which lets the same service prove below that it can record
    // afterwards.
    input.failNextStart("Device or resource busy");
    try {
        capture.startRecording();
        FAIL() << "expected engineStartFailed";
    } catch (const AudioCaptureError& error) {
        EXPECT_EQ(error.kind(), AudioCaptureError::Kind::engineStartFailed);
        EXPECT_EQ(error.reason(), "Device or resource busy");
        EXPECT_STREQ(error.what(), "Audio engine failed: Device or resource busy");
    }
    EXPECT_FALSE(capture.isRecording());
    EXPECT_EQ(input.liveStreams(), 0);
    // Held by value, because audioEntries returns a temporary list and a reference into it would
    // dangle after this line.
    const auto failed = audioEntries().back();
    EXPECT_EQ(failed.event, "audioCapture.engineStartFailed");
    EXPECT_EQ(failed.level, PipelineLogLevel::error);
    EXPECT_EQ(failed.message, "Device or resource busy");

    capture.startRecording();
    input.deliverMono(ramp(10));
    EXPECT_THAT(*capture.stopRecording(), ElementsAreArray(ramp(10)));
}

TEST_F(AudioCaptureServiceTest, RecordingStopsGrowingAtTheMaximumAndTheStopReportsIt) {
    capture.startRecording();
    const auto second = ramp(16000);
    // Counts from 1 and so delivers 1799 seconds, 28,784,000 samples, leaving room for exactly
    // 16000. Of the 16001 that follow one is cut, and that single lost sample is enough for the
    // warning.
    for (int i = 1; i < 1800; ++i) input.deliverMono(second);
    input.deliverMono(ramp(16001));  // cut by one sample to end exactly at the maximum
    EXPECT_TRUE(capture.isRecording()) << "reaching the maximum does not end the recording";
    const auto samples = capture.stopRecording();

    EXPECT_EQ(samples->size(), 28'800'000u);
    const auto entries = audioEntries();
    ASSERT_GE(entries.size(), 2u);
    // The entry before the last: the limit is reported by the stop, just before its own stopped
    // entry, and not at the moment it is reached.
    const auto& reached = entries[entries.size() - 2];
    EXPECT_EQ(reached.event, "audioCapture.maxDurationReached");
    EXPECT_EQ(reached.level, PipelineLogLevel::warning);
    EXPECT_EQ(reached.metadata.at("sampleCount"), PipelineLogValue::integer(28'800'000));
    EXPECT_EQ(entries.back().event, "audioCapture.stopped");
}

TEST_F(AudioCaptureServiceTest, CancelDiscardsTheRecording) {
    capture.startRecording();
    input.deliverMono(ramp(1024));
    capture.cancelRecording();

    EXPECT_FALSE(capture.isRecording());
    // Checked straight after the cancel, with no other start in between: the stream is already
    // gone.
    EXPECT_EQ(input.liveStreams(), 0);
    EXPECT_TRUE(capture.recordedSamples()->empty());
    EXPECT_EQ(audioEntries().back().event, "audioCapture.cancelled");
    EXPECT_EQ(audioEntries().back().function, "cancelRecording()");
}

TEST_F(AudioCaptureServiceTest, ClearDuringARecordingKeepsCapturing) {
    capture.startRecording();
    input.deliverMono(ramp(1024));
    capture.clearCapturedSamples();
    // Starts at 7 so that these frames cannot be mistaken for the first 512 of the cleared buffer,
    // which would otherwise have the same values.
    input.deliverMono(ramp(512, 7.0f));
    EXPECT_THAT(*capture.stopRecording(), ElementsAreArray(ramp(512, 7.0f)));
}

TEST_F(AudioCaptureServiceTest, ReleasingDeliveredSamplesLetsGoOfThemAloneAndFreesTheirMemory) {
    capture.startRecording();
    input.deliverMono(ramp(1024));
    // Kept as a weak pointer to watch the samples without keeping them alive.
    std::weak_ptr<const SampleStore> first = capture.stopRecording();
    capture.startRecording();
    input.deliverMono(ramp(512));
    const CapturedSamples second = capture.stopRecording();

    // Samples of an earlier stop leave the last one's in place.
    capture.releaseSamples(first.lock());
    // Compares the pointers, not the contents: the service hands out the very store it returned
    // from the stop, without a copy.
    EXPECT_EQ(capture.recordedSamples(), second);
    capture.releaseSamples(second);
    EXPECT_TRUE(capture.recordedSamples()->empty());
    // Nothing in the capture holds on to what was delivered.
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_TRUE(first.expired());
}

TEST_F(AudioCaptureServiceTest, ChunkHandlerSeesAcceptedChunksUntilRemoved) {
    std::vector<std::size_t> chunks;
    // Set before the start, which must keep it. The handler gets samples after conversion, so 1024
    // frames at 48 kHz count as 341. The buffer delivered after its removal adds no second entry.
    capture.setChunkHandler([&](std::span<const float> chunk) { chunks.push_back(chunk.size()); });
    input.setInputFormat({48000.0, 1});
    capture.startRecording();
    input.deliverMono(ramp(1024));
    capture.setChunkHandler(nullptr);
    input.deliverMono(ramp(1024));
    capture.stopRecording();
    EXPECT_EQ(chunks, std::vector<std::size_t>{341});
}

TEST_F(AudioCaptureServiceTest, DestroyingTheServiceStopsTheStream) {
    // The service also works without a bundle identifier.
    auto owned = std::make_unique<AudioCaptureService>(input, *log, std::nullopt);
    owned->startRecording();
    owned.reset();
    EXPECT_EQ(input.liveStreams(), 0);
    // The input reports false when it has no running stream to take the buffer, which confirms
    // that the destructor did more than drop its reference.
    EXPECT_FALSE(input.deliverMono(ramp(10)));
}

TEST(AudioCaptureErrorTest, MessagesAndCodes) {
    // Codes are written out as numbers, so reordering the error kinds fails here instead of
    // quietly changing the code of an error. The two kinds with a reason put it after a fixed
    // opening text.
    const struct {
        AudioCaptureError error;
        long code;
        const char* message;
    } cases[] = {
        {AudioCaptureError::audioSessionFailed("Could not create fallback audio format"), 0,
         "Audio session failed: Could not create fallback audio format"},
        {AudioCaptureError::engineStartFailed("busy"), 1, "Audio engine failed: busy"},
        {AudioCaptureError::notAuthorized(), 2, "Microphone access not authorized"},
        {AudioCaptureError::alreadyRecording(), 3, "Already recording"},
        {AudioCaptureError::notRecording(), 4, "Not currently recording"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_STREQ(c.error.what(), c.message);
        EXPECT_EQ(c.error.domain(), "Parlendo.AudioCaptureError");
    }
}

}  // namespace
}  // namespace parlendo
