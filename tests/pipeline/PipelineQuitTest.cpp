#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "PipelineFixture.h"
#include "server/ReplyGate.h"

namespace parlendo {
namespace {

using namespace std::chrono_literals;

const std::string kQuitReason = "Parlendo quit before this dictation was transcribed.";

// The program's quit in the middle of a dictation: the pipeline ends before what it uses goes,
// reports to nothing, and keeps what the user said when its text is not yet in the history.
class PipelineQuitTest : public PipelineFixture {
  protected:
    // As the program's quit: the pipeline told, the requests cut, its worker waited for while the
    // main thread still answers, as a worker may be waiting for it.
    void quit() {
        pipeline->shutDown();
        transport.shutDown();
        ASSERT_TRUE(main.pumpUntil([&] { return pipeline->waitForShutDown(0ms); }));
    }

    std::vector<float> voice = std::vector<float>(16000, 0.25f);
};

TEST_F(PipelineQuitTest, QuitDuringAHeldTranscriptionKeepsTheRecordingAndEndsTheStateOnItsOwnThread) {
    std::thread::id endedOn;
    std::shared_ptr<RecordingPipelineDelegate> state(new RecordingPipelineDelegate(main),
                                                     [&](RecordingPipelineDelegate* gone) {
                                                         endedOn = std::this_thread::get_id();
                                                         delete gone;
                                                     });
    pipeline->setDelegate(state);
    const auto gate = server.holdNextReply("POST /v1/dictation/start");
    ASSERT_EQ(start("email"), nullptr);
    ASSERT_TRUE(input.deliverMono(voice));
    pipeline->stopRecording();
    ASSERT_TRUE(main.pumpUntil([&] { return gate->arrived(); }));

    quit();
    state.reset();

    EXPECT_EQ(endedOn, std::this_thread::get_id());
    const std::vector<KeptRecording> kept = recordings.list();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].sampleCount, 16000);
    EXPECT_EQ(kept[0].formatId, "email");
    EXPECT_EQ(kept[0].error, kQuitReason);
    EXPECT_TRUE(storage.loadHistory().empty());
}

TEST_F(PipelineQuitTest, QuitDuringTheRecordingKeepsWhatWasRecordedSoFarAndReportsNothing) {
    ASSERT_EQ(start("email"), nullptr);
    ASSERT_TRUE(input.deliverMono(voice));
    const std::vector<std::string> before = delegate->reports();
    // The worker held in a job of its own (a start while recording does nothing), so that the stop
    // below cannot begin before the quit.
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    pipeline->startRecording([&held, released](std::exception_ptr) {
        held.set_value();
        released.wait();
    });
    held.get_future().wait();
    // Asked for before the quit and not begun: dropped, as the quit takes the recording itself.
    pipeline->stopRecording();
    pipeline->shutDown();
    pipeline->startRecording();
    transport.shutDown();
    release.set_value();
    ASSERT_TRUE(main.pumpUntil([&] { return pipeline->waitForShutDown(0ms); }));

    const std::vector<KeptRecording> kept = recordings.list();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].sampleCount, 16000);
    EXPECT_EQ(kept[0].formatId, "email");
    EXPECT_EQ(kept[0].error, kQuitReason);
    EXPECT_EQ(delegate->reports(), before);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(pipeline->isRecording());
}

TEST_F(PipelineQuitTest, QuitAfterADictationKeepsNothing) {
    dictate();

    quit();

    EXPECT_EQ(storage.loadHistory().size(), 1u);
    EXPECT_TRUE(recordings.list().empty());
}

}  // namespace
}  // namespace parlendo
