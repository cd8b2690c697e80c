/*
 * Drives the dictation service through start, stop and cancel, and checks three traces of a call:
 * its result or error, the delegate's reports in order, and the structured log entries. The order
 * of calls within a test matters, because the service keeps its state from one call to the next.
 * One test builds its own service over a gated input, so that a start can be held half way while a
 * second thread stops it. The last test looks at the value types alone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "GatedAudioInput.h"
#include "HybridTranscriptionFixture.h"

namespace parlendo {
namespace {

using standin::ScriptedReply;

class HybridTranscriptionServiceTest : public HybridTranscriptionFixture {};

// Whether a thread of this process is asleep, as when it waits for a lock.
bool isAsleep(pid_t thread) {
    // The kernel publishes the state of each thread here. Once the thread has ended the file
    // cannot be opened, so the line stays empty and the answer is false rather than an error.
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the parenthesised command name.
    const std::size_t name = line.rfind(')');
    // In a line such as "1234 (name) S 1", the state letter stands two places after the last
    // parenthesis. The search runs from the end because a command name may itself contain
    // parentheses. S is an interruptible sleep, while a running or runnable thread shows R.
    return name != std::string::npos && name + 2 < line.size() && line[name + 2] == 'S';
}

TEST_F(HybridTranscriptionServiceTest, AStartRecordsAndRefusesASecondStart) {
    service.startTranscription(Structure::email);

    EXPECT_TRUE(service.isTranscribing());
    EXPECT_TRUE(microphone.isRunning());
    // A start reports one empty partial text. The same list after the refused call shows that the
    // refusal comes before any report.
    EXPECT_EQ(delegate->reports(), std::vector<std::string>{"partial:"});
    EXPECT_THROW(service.startTranscription(Structure::notes), HybridTranscriptionError);
    EXPECT_EQ(delegate->reports(), std::vector<std::string>{"partial:"});

    // A single entry, for email, shows that the refused start for notes was not logged as a start.
    const auto starts = entries("hybrid.start");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].metadata,
              (PipelineLogMetadata{{"structure", PipelineLogValue::string("email")},
                                   {"mode", PipelineLogValue::string("direct-voxtral")}}));
    EXPECT_EQ(starts[0].function, "startTranscription(structure:)");
    EXPECT_EQ(starts[0].sessionId, context.sessionId);
}

TEST_F(HybridTranscriptionServiceTest, AFailedCaptureStartIsLoggedAndThrownWithoutAReport) {
    // The failure is armed for one start only, so the second start at the end succeeds without a
    // reset.
    microphone.failNextStart("device unplugged");

    try {
        service.startTranscription(Structure::text);
        // Without this line a start that throws nothing would skip the handler and its check
        // unnoticed.
        FAIL() << "the start succeeded";
    } catch (const AudioCaptureError& error) {
        EXPECT_STREQ(error.what(), "Audio engine failed: device unplugged");
    }
    // The failed start has to leave the service idle; with the flag still set, the start at the
    // end would be refused as a second one.
    EXPECT_FALSE(service.isTranscribing());
    EXPECT_TRUE(delegate->reports().empty());
    const auto failed = entries("hybrid.startFailed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].level, PipelineLogLevel::error);
    EXPECT_EQ(failed[0].message, "Audio engine failed: device unplugged");

    service.startTranscription(Structure::text);
    EXPECT_TRUE(service.isTranscribing());
}

TEST_F(HybridTranscriptionServiceTest, AStopWithoutADictationThrowsAndLeavesNoTrace) {
    try {
        service.stopTranscription(Structure::text);
        FAIL() << "the stop succeeded";
    } catch (const HybridTranscriptionError& error) {
        EXPECT_EQ(error, HybridTranscriptionError::notTranscribing());
        EXPECT_STREQ(error.what(), "Not currently transcribing");
    }
    // A failed capture start logs an error entry, but this refusal must write nothing at all.
    EXPECT_TRUE(events().empty());
    EXPECT_TRUE(delegate->reports().empty());
}

TEST_F(HybridTranscriptionServiceTest, AnEmptyRecordingIsFinishedWithoutTheServer) {
    service.startTranscription(Structure::text);
    // Three seconds pass with no samples delivered. The audio length logged is still 0.0, so it
    // follows the sample count and not the elapsed time.
    clock.advance(3.0);
    const HybridTranscriptionResult result = service.stopTranscription(Structure::text);

    EXPECT_EQ(result, HybridTranscriptionResult("", "", "empty", 0, false));
    EXPECT_TRUE(server.requests().empty());
    // A completion is reported even without text, so the delegate learns that the dictation is
    // over.
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"partial:", "complete:empty"}));
    EXPECT_FALSE(service.isTranscribing());
    EXPECT_FALSE(microphone.isRunning());
    const auto stopped = entries("hybrid.stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].metadata, (PipelineLogMetadata{{"sampleCount", PipelineLogValue::integer(0)},
                                                        {"audioSec", PipelineLogValue::real(0.0)}}));
}

TEST_F(HybridTranscriptionServiceTest, CancellationDiscardsTheRecordingAndOnlyActsWhileTranscribing) {
    service.cancelTranscription();
    EXPECT_TRUE(events().empty());

    service.startTranscription(Structure::text);
    deliver(8'000);
    service.setUseExperimentalRealtimeV2LiveSession(true);
    service.cancelTranscription();
    // The second cancel finds nothing left to discard. If it did any work, the counts of 1 below
    // would read 2.
    service.cancelTranscription();

    EXPECT_FALSE(service.isTranscribing());
    EXPECT_FALSE(microphone.isRunning());
    EXPECT_EQ(realtime.liveCancels, 1);
    EXPECT_EQ(entries("hybrid.cancelled").size(), 1u);
    EXPECT_EQ(entries("audioCapture.cancelled").size(), 1u);
    EXPECT_THROW(service.stopTranscription(Structure::text), HybridTranscriptionError);

    // The next dictation starts from an empty buffer, and a cancel without a live stream leaves
    // the realtime client alone.
    EXPECT_EQ(dictate(0).method, "empty");
    service.startTranscription(Structure::text);
    service.cancelTranscription();
    EXPECT_EQ(realtime.liveCancels, 1);
    // There were three starts, and only the one that was stopped has a completion. A cancel adds
    // no report of its own.
    EXPECT_EQ(delegate->reports(),
              (std::vector<std::string>{"partial:", "partial:", "complete:empty", "partial:"}));
}

TEST_F(HybridTranscriptionServiceTest, AStopDuringAStartStopsWhatThatStartBegan) {
    // The gate has to sit between the capture service and the microphone, which is why the
    // fixture's ready-made service is not used here.
    GatedAudioInput gated(microphone);
    HybridTranscriptionService gatedService(
        proxy, storage, log, clock, std::string(kBundleId),
        std::make_unique<AudioCaptureService>(gated, log, std::string(kBundleId)),
        std::make_unique<ScriptedRealtimeClient>());
    gatedService.setDelegate(delegate);
    // Closed before the thread begins; otherwise the start could run through and the stop would no
    // longer overlap it.
    gated.close();

    std::thread starter([&] { gatedService.startTranscription(Structure::text); });
    while (!gated.isStartWaiting()) std::this_thread::yield();
    // Zero means that the stopping thread has not published its id yet, since no Linux thread has
    // the id 0.
    std::atomic<pid_t> stopper{0};
    std::future<HybridTranscriptionResult> stopped = std::async(std::launch::async, [&] {
        // The kernel's thread id is needed because the entries under /proc/self/task are named by
        // it; a std::thread::id would not find them.
        stopper = gettid();
        return gatedService.stopTranscription(Structure::text);
    });
    // The gate opens only once the stop has either finished (which fails the test) or gone to
    // sleep waiting for the start, so the stop is certain to have arrived during the start.
    while (stopper == 0) std::this_thread::yield();
    // The zero timeout makes this a poll. Checking for readiness too keeps the loop from running
    // for ever when the stop returns early, as a finished thread is never found asleep.
    while (stopped.wait_for(std::chrono::seconds(0)) != std::future_status::ready && !isAsleep(stopper))
        std::this_thread::yield();
    gated.open();
    // Joined before the result is fetched, because that may throw, and leaving the scope with an
    // unjoined thread would end the whole test program.
    starter.join();

    EXPECT_EQ(stopped.get().method, "empty");
    EXPECT_FALSE(gatedService.isTranscribing());
    EXPECT_FALSE(microphone.isRunning());
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"partial:", "complete:empty"}));
}

TEST_F(HybridTranscriptionServiceTest, ContextsReachEveryService) {
    EXPECT_EQ(realtime.logContext, context);
    // Clearing the context must be passed on as well, or the realtime client would keep the old
    // one.
    service.setLogContext(std::nullopt);
    EXPECT_EQ(realtime.logContext, std::nullopt);
}

// Asking for the microphone opens it, and the start starts that very stream; a microphone that
// cannot be opened is refused and nothing of it stays open.
TEST_F(HybridTranscriptionServiceTest, TheMicrophoneIsAskedByOpeningTheStreamTheStartStarts) {
    const std::size_t logged = allEntries().size();
    EXPECT_TRUE(service.requestMicrophonePermission());
    EXPECT_TRUE(microphone.isOpen());
    EXPECT_FALSE(microphone.isRunning());
    EXPECT_EQ(allEntries().size(), logged);
    service.startTranscription(Structure::text);
    EXPECT_TRUE(microphone.isRunning());
    // One stream in total shows that the start reused the opened one; closing it and opening
    // another would give 2.
    EXPECT_EQ(microphone.streamsMade(), 1);
    service.cancelTranscription();

    microphone.failNextOpen("Device or resource busy");
    EXPECT_FALSE(service.requestMicrophonePermission());
    EXPECT_EQ(microphone.liveStreams(), 0);
    EXPECT_TRUE(service.requestMicrophonePermission());
}

TEST(HybridTranscriptionValuesTest, ResultsAndErrorsReadAsTheUserSeesThem) {
    // Without a raw text the first argument stands in for it, so the value reads "Hi."; a given
    // raw text, "hi", is kept as it is.
    EXPECT_EQ(HybridTranscriptionResult("Hi.", std::nullopt, "railway", 5, false).rawText, "Hi.");
    EXPECT_EQ(HybridTranscriptionResult("Hi.", "hi", "railway", 5, false).rawText, "hi");

    using Kind = HybridTranscriptionError::Kind;
    const std::vector<std::pair<Kind, std::string>> messages{
        {Kind::alreadyTranscribing, "Already transcribing"},
        {Kind::notTranscribing, "Not currently transcribing"},
        {Kind::notAuthorized,
         "No microphone could be opened. Connect one, or choose one as the input in your desktop's sound "
         "settings."},
        {Kind::notAvailable, "Speech recognition not available"},
        {Kind::noNetwork, "No network connection"}};
    for (const auto& [kind, message] : messages)
        EXPECT_STREQ(HybridTranscriptionError(kind).what(), message.c_str());
    EXPECT_NE(HybridTranscriptionError::noNetwork(), HybridTranscriptionError::notAvailable());
}

}  // namespace
}  // namespace parlendo
