/*
 * Tests the path from a microphone buffer to finished samples at 16 kHz. convertToTargetRate
 * brings one buffer to the target rate, and RealtimeAudioSampleCollector stores the results up to
 * a maximum and passes accepted chunks to a handler. The collector is used in a fixed order:
 * configure with input rate and maximum, beginCapture, collect per buffer, then finishCapture,
 * which hands the store over. The last tests watch capacity and heap size, because a long
 * recording must neither regrow its store nor leave memory behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <vector>

#include "pipeline/RealtimeAudioSampleCollector.h"

namespace parlendo {
namespace {

using ::testing::ElementsAreArray;

// Frame i holds the value i, so an interpolated sample reads back as its position.
std::vector<float> ramp(std::size_t frames) {
    std::vector<float> x(frames);
    std::iota(x.begin(), x.end(), 0.0f);
    return x;
}

// The buffer only points at the channel list, so the list and the sample vectors behind it must
// outlive the collect call.
AudioBuffer bufferOf(const std::vector<const float*>& channels, std::size_t frames) {
    return AudioBuffer{channels.data(), static_cast<int>(channels.size()), frames};
}

struct RateCase {
    double inputRate;
    std::size_t frames;
    std::size_t expectedCount;
};

TEST(AudioCaptureCollectorTest, OutputCountPerBufferFollowsTheInputRate) {
    const double kTiny = 1e-12;  // frames x ratio overflows every integer type
    // Counts are frames x ratio with the fraction dropped: 1024 x 16000 / 44100 is 371.5 and gives
    // 371, and 5 frames at 96 kHz give 0.83, so none. Ratios within about one per cent of 1 are
    // copied instead: 15842 Hz (1.00997) keeps 1024 frames, while 15841 Hz (1.01004) is converted
    // to 1034. The tiny rate stops at the limit of 5000, and the infinite one makes the ratio 0.
    const RateCase cases[] = {
        {16000.0, 1024, 1024},
        {15842.0, 1024, 1024},
        {16161.0, 1024, 1024},
        {15841.0, 1024, 1034},
        {48000.0, 1024, 341},
        {44100.0, 1024, 371},
        {44100.0, 4410, 1600},
        {8000.0, 1024, 2048},
        {96000.0, 5, 0},
        {kTiny, 1024, 5000},
        {std::numeric_limits<double>::infinity(), 1024, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputRate);
        const auto x = ramp(c.frames);
        const double ratio = 16000.0 / c.inputRate;
        EXPECT_EQ(convertToTargetRate(x, ratio, 5000).size(), c.expectedCount);
    }
}

TEST(AudioCaptureCollectorTest, CopyWindowCopiesUnconvertedAndCutsAtTheLimit) {
    const auto x = ramp(1024);
    for (const double rate : {16000.0, 15842.0, 16161.0}) {
        EXPECT_EQ(convertToTargetRate(x, 16000.0 / rate, 5000), x) << rate;
    }
    const auto cut = convertToTargetRate(x, 1.0, 100);
    EXPECT_EQ(cut, std::vector<float>(x.begin(), x.begin() + 100));
}

TEST(AudioCaptureCollectorTest, InterpolatesLinearlyWithinEachBuffer) {
    const auto x = ramp(1024);

    // 48 kHz: every third frame exactly, the positions being whole numbers in double precision.
    const auto third = convertToTargetRate(x, 16000.0 / 48000.0, 5000);
    for (std::size_t k = 0; k < third.size(); ++k) ASSERT_EQ(third[k], x[3 * k]) << k;

    // 44.1 kHz: positions k x 2.75625, the last at 1019.8125.
    const auto cd = convertToTargetRate(x, 16000.0 / 44100.0, 5000);
    // Compared with a tolerance, since the samples are float and the expected positions are
    // computed in double.
    for (std::size_t k = 0; k < cd.size(); ++k) ASSERT_NEAR(cd[k], k * 2.75625, 1e-3) << k;
    EXPECT_NEAR(cd.back(), 1019.8125, 1e-3);

    // 8 kHz: halfway points, and the last two outputs repeat the last frame rather than reading
    // past it.
    const auto doubled = convertToTargetRate(x, 2.0, 5000);
    EXPECT_EQ(doubled[1], 0.5f);
    // Output k reads position k / 2, so 2045 lies between frames 1022 and 1023. Output 2046 falls
    // on frame 1023, the last one, and 2047 would need a frame 1024 to blend with.
    EXPECT_EQ(doubled[2045], 1022.5f);
    EXPECT_EQ(doubled[2046], 1023.0f);
    EXPECT_EQ(doubled[2047], 1023.0f);
}

// Starts each test with a running capture at 16 kHz, where buffers are copied unconverted, and a
// maximum of 3000 samples, just under three buffers of 1024.
class SampleCollectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        collector.configure(16000.0, 3000);
        collector.beginCapture();
        // The chunk is a view that does not own its samples, so it is copied to be looked at
        // later. The handler stays in place when a test begins another capture.
        collector.setChunkHandler(
            [this](std::span<const float> chunk) { handled.emplace_back(chunk.begin(), chunk.end()); });
    }

    void deliver(const std::vector<float>& frames) {
        const std::vector<const float*> channels{frames.data()};
        collector.collect(bufferOf(channels, frames.size()));
    }

    RealtimeAudioSampleCollector collector;
    std::vector<std::vector<float>> handled;
};

TEST_F(SampleCollectorTest, TakesChannelZeroOnly) {
    const auto left = ramp(1024);
    // Far from the ramp's first values, so mixing the channels would show at once: an average
    // would start at 50 instead of 0.
    const std::vector<float> right(1024, 100.0f);
    const std::vector<const float*> channels{left.data(), right.data()};
    collector.collect(bufferOf(channels, 1024));

    const auto finished = collector.finishCapture();
    EXPECT_THAT(finished.samples, ElementsAreArray(left));
    EXPECT_FALSE(finished.didHitMaxDuration);
}

TEST_F(SampleCollectorTest, ChunkThatDoesNotFitIsCutAtTheMaximumAndSetsTheFlag) {
    const auto frames = ramp(1024);
    for (int i = 0; i < 3; ++i) deliver(frames);  // the third is cut to 952

    ASSERT_EQ(handled.size(), 3u);
    // Two buffers take 2048 of the 3000 places, which leaves 952. The handler sees the cut chunk,
    // not the whole buffer, so it gets the same samples as the store.
    EXPECT_EQ(handled[2], std::vector<float>(frames.begin(), frames.begin() + 952));
    auto finished = collector.finishCapture();
    EXPECT_EQ(finished.samples.size(), 3000u);
    EXPECT_EQ(finished.samples.capacity(), 3000u) << "the store grows no further than the maximum";
    EXPECT_TRUE(finished.didHitMaxDuration);

    // A converted buffer is cut the same way: at 8 kHz 1024 frames make 2048 samples.
    collector.configure(8000.0, 3000);
    collector.beginCapture();
    deliver(frames);
    deliver(frames);  // cut to 952
    finished = collector.finishCapture();
    EXPECT_EQ(finished.samples.size(), 3000u);
    EXPECT_TRUE(finished.didHitMaxDuration);
}

// The flag means that sound was lost, not that the store is full: 1024 + 1024 + 952 is exactly
// 3000 and leaves it down. In the second recording ten more frames arrive at a full store and
// raise it.
TEST_F(SampleCollectorTest, ChunkThatFillsTheRoomExactlyLeavesTheFlagToTheNextBuffer) {
    deliver(ramp(1024));
    deliver(ramp(1024));
    deliver(ramp(952));
    EXPECT_EQ(handled.size(), 3u);

    auto finished = collector.finishCapture();
    EXPECT_EQ(finished.samples.size(), 3000u);
    EXPECT_FALSE(finished.didHitMaxDuration);

    collector.beginCapture();
    for (int i = 0; i < 3; ++i) deliver(ramp(1000));
    deliver(ramp(10));
    finished = collector.finishCapture();
    EXPECT_EQ(finished.samples.size(), 3000u);
    EXPECT_TRUE(finished.didHitMaxDuration);
    EXPECT_EQ(handled.size(), 6u) << "a refused buffer reaches no handler";
}

TEST_F(SampleCollectorTest, IgnoresBuffersWithoutDataAndBuffersWhileDisabled) {
    // The buffer claims one channel of 1024 frames but has no channel list, so the pointer must be
    // checked before the counts are believed.
    collector.collect(AudioBuffer{nullptr, 1, 1024});
    deliver({});
    EXPECT_TRUE(handled.empty());

    // Ends the capture begun in SetUp, so even a buffer with real data is dropped from here on.
    collector.reset();
    deliver(ramp(1024));
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(collector.finishCapture().samples.empty());
}

TEST_F(SampleCollectorTest, RemovedHandlerIsNoLongerCalled) {
    deliver(ramp(10));
    collector.setChunkHandler(nullptr);
    deliver(ramp(10));
    EXPECT_EQ(handled.size(), 1u);
    // Both buffers are stored; taking the handler away affects the notification only.
    EXPECT_EQ(collector.finishCapture().samples.size(), 20u);
}

TEST_F(SampleCollectorTest, ClearingKeepsCapturing) {
    deliver(ramp(1024));
    collector.clearSamples();
    deliver(ramp(512));
    EXPECT_THAT(collector.finishCapture().samples, ElementsAreArray(ramp(512)));
}

TEST_F(SampleCollectorTest, EveryRecordingHasRoomForTheMaximumFromItsStart) {
    deliver(ramp(10));
    const auto first = collector.finishCapture();
    // Ten samples with room for 3000 show that the space is reserved before the first buffer
    // comes, so collecting does not have to allocate for growth.
    EXPECT_EQ(first.samples.capacity(), 3000u) << "the store never grew";
    // Between recordings the handed-out samples are the only store.
    EXPECT_EQ(collector.finishCapture().samples.capacity(), 0u);
    collector.beginCapture();
    deliver(ramp(10));
    EXPECT_EQ(collector.finishCapture().samples.capacity(), 3000u);
}

TEST(AudioCaptureCollectorTest, ARecordingLeavesNothingInTheAllocatorWhateverCameBefore) {
    // An earlier large block, freed, raises the allocator's mmap threshold: from then on blocks
    // below it come from its heap and stay there, resident, once freed.
    void* volatile earlier = std::malloc(std::size_t{30} << 20);
    // The write and the volatile pointer keep the compiler from removing the malloc and free as
    // unused. The 30 MiB stay below the 32 MiB up to which glibc lets the threshold rise on 64-bit
    // systems.
    static_cast<char*>(earlier)[0] = 1;
    std::free(earlier);

    RealtimeAudioSampleCollector collector;
    // The maximum is exactly the 60 seconds delivered below, so nothing is cut.
    collector.configure(16000.0, 60 * 16'000);
    const std::vector<float> second(16'000, 0.25f);
    const std::vector<const float*> channels{second.data()};
    // The arena figure counts heap memory without separately mapped blocks. It is read before
    // beginCapture so that space reserved there is included in the difference.
    const std::size_t heapBefore = mallinfo2().arena;
    collector.beginCapture();
    for (int s = 0; s < 60; ++s) collector.collect(bufferOf(channels, second.size()));
    EXPECT_EQ(collector.finishCapture().samples.size(), 960'000u);
    // A minute of samples is 3.84 MB; what the allocator took meanwhile is the buffers' small change.
    EXPECT_LT(mallinfo2().arena - heapBefore, std::size_t{1} << 20);
}

}  // namespace
}  // namespace parlendo
