#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "RealtimeFixture.h"
#include "server/ScriptedRecognizer.h"
#include "server/signin/SigninService.h"
#include "server/TranscriptPolisher.h"
#include "server/WavReader.h"
#include "support/Text.h"

// The local stand-in transcribes what was streamed to it.
namespace parlendo {
namespace {

class RealtimeLocalStandinTest : public RealtimeFixture {
  protected:
    static standin::Options withRecognizer(std::shared_ptr<standin::SpeechRecognizer> recognizer) {
        standin::Options options;
        options.recognizer = std::move(recognizer);
        return options;
    }
    // Points the client at a local stand-in; recognition takes its time on a loaded machine, so
    // the raw transcript is waited for longer than in use.
    RealtimeDictationV2Client& clientOf(standin::StandinServer& local) {
        suite.set(ProxyConfig::kBaseUrlKey, local.baseUrl());
        // Local mode serves only users its sign-in service knows.
        sessionTokens.answer(local.signin().issueSessionToken("tester@parlendo.test"));
        RealtimeClientOptions patient = patientLimits();
        patient.limits.rawTranscript = std::chrono::minutes(2);
        patientClient = std::make_unique<RealtimeDictationV2Client>(proxy, config, log, webSockets, patient);
        return *patientClient;
    }
    // Streams the samples live, a tenth of a second at a time, as the microphone delivers them.
    RealtimeDictationV2Result streamLive(RealtimeDictationV2Client& live, std::span<const float> sentence) {
        live.startLiveSession(Structure::email, std::string(kBundleId), std::nullopt, "app");
        for (std::size_t at = 0; at < sentence.size(); at += 1600)
            live.appendLiveAudio(sentence.subspan(at, std::min<std::size_t>(1600, sentence.size() - at)));
        return live.finalizeLiveSession(onEvent);
    }

    std::vector<float> spokenSentence() {
        const std::string voice = (temp / "voice.wav").string();
        const std::string speech = (temp / "speech.wav").string();
        const std::string command =
            "espeak-ng -s 140 -w '" + voice +
            "' 'Please send the quarterly report to the finance team tomorrow morning.' && sox -q '" + voice +
            "' -r 16000 -c 1 -b 16 '" + speech + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(speech, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        std::vector<float> samples;
        for (const std::int16_t sample : standin::readWav(bytes).samples)
            samples.push_back(static_cast<float>(sample) / 32768.0f);
        return samples;
    }

    std::unique_ptr<RealtimeDictationV2Client> patientClient;
};

TEST_F(RealtimeLocalStandinTest, TheStreamedAudioIsRecognisedWholeAndPolishedForTheFormat) {
    auto recognizer = std::make_shared<standin::testing::ScriptedRecognizer>("hello anna how are you");
    standin::StandinServer local(standin::Mode::local, withRecognizer(recognizer));
    std::vector<float> sentence(7'000);
    for (std::size_t i = 0; i < sentence.size(); ++i)
        sentence[i] = static_cast<float>(i % 100) / 100.0f - 0.5f;

    const RealtimeDictationV2Result result = streamLive(clientOf(local), sentence);
    EXPECT_EQ(result.rawText, "hello anna how are you");
    EXPECT_EQ(result.polishedText, standin::TranscriptPolisher().polish("hello anna how are you", "email"));
    const std::string pcm = realtime::pcm16Data(sentence);
    const std::vector<std::int16_t> heard = recognizer->lastSamples();
    ASSERT_EQ(heard.size(), sentence.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(heard.data()), heard.size() * 2), pcm);

    standin::StandinServer silent(
        standin::Mode::local, withRecognizer(std::make_shared<standin::testing::ScriptedRecognizer>(" ")));
    EXPECT_EQ(failureOf([&] { streamLive(clientOf(silent), sentence); }),
              "Upstream error (409): Realtime V2 stream error [no_speech]: No speech was recognised.");
}

// The real speech engine hears synthetic voices poorly, so only "some words" is checked.
TEST_F(RealtimeLocalStandinTest, ASpokenSentenceStreamedLiveComesBackTranscribed) {
    const std::vector<float> sentence = spokenSentence();
    ASSERT_GT(sentence.size(), 16'000u);
    standin::StandinServer local(standin::Mode::local);

    const RealtimeDictationV2Result result = streamLive(clientOf(local), sentence);
    EXPECT_FALSE(result.rawText.empty());
    ASSERT_TRUE(result.polishedText);
    // Whatever was heard, the e-mail has its greeting and sign-off lines.
    EXPECT_NE(result.polishedText->find(",\n\n"), std::string::npos) << *result.polishedText;
    EXPECT_EQ(local.awaitRealtimeStreams(1).at(0).frames.size(), (sentence.size() * 2 + 3199) / 3200);
}

}  // namespace
}  // namespace parlendo
