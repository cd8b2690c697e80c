#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "RealtimeFixture.h"
#include "server/WavReader.h"
#include "support/Text.h"

// The local stand-in transcribes what was streamed to it with the real speech engine. The engine
// hears synthetic voices poorly, so only "some words" is checked, never which.
namespace parlendo {
namespace {

class RealtimeLocalStandinTest : public RealtimeFixture {
  protected:
    RealtimeLocalStandinTest() { suite.set(ProxyConfig::kBaseUrlKey, local.baseUrl()); }

    std::vector<float> spokenSentence() {
        const std::string voice = (temp / "voice.wav").string();
        const std::string speech = (temp / "speech.wav").string();
        const std::string command =
            "espeak-ng -s 140 -w '" + voice +
            "' 'Please send the quarterly report to the finance team tomorrow morning.' && sox -q '" + voice +
            "' -r 16000 -c 1 -b 16 '" + speech + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(speech, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::vector<float> samples;
        for (const std::int16_t sample : standin::readWav(bytes).samples)
            samples.push_back(static_cast<float>(sample) / 32768.0f);
        return samples;
    }

    standin::StandinServer local{standin::Mode::local};
    // Recognition takes its time: the client waits as long as in use.
    RealtimeDictationV2Client patientClient{proxy, config, log};
};

TEST_F(RealtimeLocalStandinTest, ASentenceStreamedLiveComesBackTranscribedAndPolished) {
    const std::vector<float> sentence = spokenSentence();
    ASSERT_GT(sentence.size(), 16'000u);
    patientClient.startLiveSession(Structure::email, std::string(kBundleId), std::nullopt, "app");
    // As the microphone delivers it: a tenth of a second at a time.
    for (std::size_t at = 0; at < sentence.size(); at += 1600)
        patientClient.appendLiveAudio(std::span(sentence).subspan(at, std::min<std::size_t>(1600, sentence.size() - at)));

    const RealtimeDictationV2Result result = patientClient.finalizeLiveSession(onEvent);
    EXPECT_FALSE(text::trimWhitespaceAndNewlines(result.rawText).empty());
    ASSERT_TRUE(result.polishedText);
    // Whatever was heard, the e-mail has its greeting and sign-off lines.
    EXPECT_NE(result.polishedText->find(",\n\n"), std::string::npos) << *result.polishedText;
    const standin::RealtimeStreamRecord stream = local.awaitRealtimeStreams(1).at(0);
    EXPECT_EQ(stream.frames.size(), (sentence.size() * 2 + 3199) / 3200);
}

}  // namespace
}  // namespace parlendo
