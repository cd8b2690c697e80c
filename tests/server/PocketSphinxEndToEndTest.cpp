/*
 * Synthesizes one spoken and one silent recording, then sends both over HTTP to a server in local
 * mode. The fixture makes the files before the test body runs, so espeak-ng and sox must be
 * installed. The spoken one goes through start, finalize and polish, tied together by the session
 * id from the first reply; the silent one goes to the single-call transcription route.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "server/LoopbackHttp.h"
#include "server/SignedInHeaders.h"
#include "server/StandinServer.h"
#include "support/Base64.h"
#include "support/Json.h"
#include "support/TemporaryDirectory.h"
#include "support/Text.h"

// The local mode with the real speech engine on recordings made with espeak-ng and sox. The engine
// hears synthetic voices poorly, so only "some words" against "none" is checked.
namespace parlendo::standin {
namespace {

using testing::post;
using testing::signedIn;

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ASSERT_EQ needs a void function and leaves only this one, so later commands in `SetUp` still
// run. GoogleTest then skips the test body because of the fatal failure.
void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// `rest` is pasted in front of the closing brace, so it must be empty or begin with a comma.
std::string audioBody(const std::filesystem::path& wav, const std::string& rest) {
    const std::string bytes = readFile(wav);
    return R"({"audioBase64":")" + base64Encode(bytes) + R"(","mimeType":"audio/wav")" + rest + "}";
}

class PocketSphinxEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        run("espeak-ng -s 140 -w '" + (folder_ / "voice.wav").string() +
            "' 'Hello world. Please send the quarterly report to the finance team tomorrow morning.'");
        // Converts the voice to 16 kHz, mono, 16 bits, the same format as the silent file.
        run("sox -q '" + (folder_ / "voice.wav").string() + "' -r 16000 -c 1 -b 16 '" + speech_.string() +
            "'");
        run("sox -q -n -r 16000 -c 1 -b 16 '" + silence_.string() + "' trim 0 2");
    }

    // Must stay the first member: the two paths below are built from it, and members are
    // initialized in order of declaration.
    TemporaryDirectory folder_;
    std::filesystem::path speech_ = folder_ / "speech.wav";
    std::filesystem::path silence_ = folder_ / "silence.wav";
};

TEST_F(PocketSphinxEndToEndTest, TranscribesSpeechAndHearsNothingInSilence) {
    StandinServer server(Mode::local);

    const auto started =
        post(server.port(), "/v1/dictation/start", R"({"structure":"email"})", signedIn(server));
    ASSERT_EQ(started.status, 200);
    const std::string id = json::parse(started.body)["sessionId"];
    const auto finalized =
        post(server.port(), "/v1/dictation/" + id + "/finalize",
             audioBody(speech_, R"(,"structure":"email","customWords":[])"), signedIn(server));
    ASSERT_EQ(finalized.status, 200) << finalized.body;
    const auto transcript = json::parse(finalized.body);
    EXPECT_FALSE(text::trimWhitespaceAndNewlines(transcript["text"].get<std::string>()).empty());
    // The sentence takes longer than three seconds to speak, so a smaller value would mean that
    // audio was lost or its length misjudged.
    EXPECT_GT(transcript["audioSeconds"].get<double>(), 3.0);

    const auto polished = post(server.port(), "/v1/dictation/" + id + "/polish",
                               R"({"structure":"email","correctASRErrors":true})", signedIn(server));
    ASSERT_EQ(polished.status, 200);
    // Whatever was heard, the mail has its greeting and sign-off lines.
    EXPECT_NE(json::parse(polished.body)["text"].get<std::string>().find(",\n\n"), std::string::npos);

    const auto quiet = post(server.port(), "/v1/transcribe", audioBody(silence_, ""), signedIn(server));
    // Silence is reported as an error of its own, not as a success with an empty text.
    EXPECT_EQ(quiet.status, 422);
    EXPECT_EQ(json::parse(quiet.body)["error"], "no_speech");
}

}  // namespace
}  // namespace parlendo::standin
