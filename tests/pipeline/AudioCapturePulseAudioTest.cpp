#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "diagnostics/PipelineLogFixture.h"
#include "pipeline/AudioCaptureService.h"
#include "platform/linux/sound/PortAudioInput.h"
#include "platform/linux/sound/PulseAudioInput.h"

// Records through the real inputs inside the desktop test session, whose PulseAudio null sink has
// a monitor source that serves as the microphone: whatever is played into the sink is what gets
// recorded.
namespace parlendo {
namespace {

constexpr const char* kSink = "parlendo_null";

void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

double rms(std::span<const float> samples) {
    double sum = 0.0;
    for (const float s : samples) sum += static_cast<double>(s) * s;
    return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

std::unique_ptr<AudioInput> makeInput(const std::string& name) {
    if (name == "PortAudio") return std::make_unique<PortAudioInput>(std::make_shared<PortAudioLibrary>());
    return std::make_unique<PulseAudioInput>();
}

class AudioCapturePulseAudioTest : public PipelineLogFixture, public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "needs the sound server of tools/desktop-session.sh";
        setenv("PULSE_SOURCE", (std::string(kSink) + ".monitor").c_str(), 1);
        // The sound server drops the first few milliseconds of a stream: the speech is padded.
        run("espeak-ng -s 160 -w '" + (temp / "voice.wav").string() +
            "' 'The quick brown fox jumps over the lazy dog.'");
        run("sox -q '" + (temp / "voice.wav").string() + "' -r 16000 -c 1 -b 16 '" + speech.string() +
            "' pad 0.3 0.5");
    }

    double speechSeconds() const {
        return static_cast<double>(std::filesystem::file_size(speech) - 44) / (16000.0 * 2);
    }

    std::filesystem::path speech = temp / "speech.wav";
};

TEST_P(AudioCapturePulseAudioTest, RecordsASpokenSentenceAt16kHz) {
    const std::unique_ptr<AudioInput> input = makeInput(GetParam());
    AudioCaptureService capture(*input, *log, "com.tessaro.parlendo");

    // Opened first, as a dictation asks for the microphone; the start starts that stream.
    ASSERT_TRUE(capture.openInput());
    capture.startRecording();
    const auto started = std::chrono::steady_clock::now();
    // paplay returns once the sink has played the file, in real time; the timeout bounds a hang.
    run(std::string("timeout 30 paplay --device=") + kSink + " '" + speech.string() + "'");
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    const CapturedSamples samples = capture.stopRecording();

    const double expected = speechSeconds() * 16000.0;
    EXPECT_GE(static_cast<double>(samples->size()), 0.9 * expected);
    EXPECT_LE(static_cast<double>(samples->size()), (elapsed.count() + 0.5) * 16000.0);

    // Speech is loud somewhere and the recording is not silence overall.
    double loudest = 0.0;
    for (std::size_t at = 0; at + 1600 <= samples->size(); at += 1600) {
        loudest = std::max(loudest, rms(std::span(*samples).subspan(at, 1600)));
    }
    EXPECT_GT(loudest, 0.05);
    EXPECT_GT(rms(*samples), 0.01);
    EXPECT_LE(*std::max_element(samples->begin(), samples->end()), 1.0f);
}

// The first words: a sound that begins as soon as the start returns is kept from its beginning. The
// marker is a ramp from -0.9 up, after silence, so the first sound recorded tells how much of it
// was lost: a recording that began late starts higher up the ramp.
TEST_F(AudioCapturePulseAudioTest, KeepsASoundThatBeginsRightAfterTheStart) {
    const std::filesystem::path marker = temp / "marker.wav";
    run("sox -q -n -r 48000 -c 1 -b 16 '" + marker.string() + "' synth 2 sawtooth 0.25 vol 0.9 pad 0 0.3");
    PulseAudioInput input;
    AudioCaptureService capture(input, *log, "com.tessaro.parlendo");

    capture.startRecording();
    run(std::string("timeout 30 paplay --device=") + kSink + " '" + marker.string() + "'");
    const CapturedSamples samples = capture.stopRecording();

    const auto first = std::find_if(samples->begin(), samples->end(), [](float s) { return std::abs(s) > 1e-4f; });
    ASSERT_NE(first, samples->end()) << "nothing of the marker was recorded";
    // The ramp climbs 0.9 a second: within 50 ms of its start it is below -0.85.
    EXPECT_LT(*first, -0.85f) << "the recording began " << (*first + 0.9f) / 0.9f << " s into the sound";
}

INSTANTIATE_TEST_SUITE_P(Inputs, AudioCapturePulseAudioTest, ::testing::Values("PortAudio", "PulseAudio"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace parlendo
