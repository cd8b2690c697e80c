/*
 * Posts signed-in requests to a server in local mode, where a test recognizer supplies the words
 * and the server's own code does the rest: it decodes the audio, applies custom words and formats
 * the text. The audio is synthetic, and its content does not matter because the recognizer's
 * answer is scripted; its length, rate and type do. A session has to be started, finalized and
 * then polished in that order, while transcribe and format work without one. The last test uses a
 * recognizer that blocks, to show that stopping the server ends a recognition in progress.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

#include "server/LoopbackHttp.h"
#include "server/ScriptedRecognizer.h"
#include "server/SignedInHeaders.h"
#include "server/SpeechRecognizer.h"
#include "server/StandinServer.h"
#include "server/WavFixture.h"
#include "support/Base64.h"
#include "support/Error.h"
#include "support/Json.h"

namespace parlendo::standin {
namespace {

using testing::post;
using testing::ScriptedRecognizer;
using testing::signedIn;

// Holds every recognition until the server stops it.
class BlockingRecognizer final : public SpeechRecognizer {
  public:
    // Reports that it has started, then sleeps until the stop token fires. The predicate stays
    // false and nobody notifies, so a stop request is the only way out, and it ends in
    // CancellationError. It can run once per object, because a promise that is set a second time
    // throws.
    std::string recognize(std::span<const std::int16_t>, std::stop_token stop) override {
        started_.set_value();
        std::mutex mutex;
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        stopped.wait(lock, stop, [] { return false; });
        throw CancellationError();
    }
    // Call this once at most: a promise gives out its future a single time.
    std::future<void> started() { return started_.get_future(); }

  private:
    std::promise<void> started_;
};

std::string audioBase64(std::size_t sampleCount, std::uint32_t rate = 16000) {
    const Bytes wav =
        testing::makeWav({.rate = rate, .samples = std::vector<std::int16_t>(sampleCount, 100)});
    return base64Encode(wav.data(), wav.size());
}

// Returns fields without the surrounding braces, so that callers can add others to the same
// object. The default of 8000 samples at 16000 Hz is half a second of audio.
std::string audioFields(std::size_t sampleCount = 8000, std::uint32_t rate = 16000,
                        std::string_view mimeType = "audio/wav") {
    return R"("audioBase64":")" + audioBase64(sampleCount, rate) + R"(","mimeType":")" +
           std::string(mimeType) + "\"";
}

// The custom word changes "parlendo" to "Parlendo", which lets a test see whether finalizing
// applied it.
std::string finalizeBody(const std::string& audio = audioFields()) {
    return "{" + audio +
           R"(,"structure":"email","customWords":[{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9",)"
           R"("original":"parlendo","replacement":"Parlendo"}]})";
}

json::Json bodyOf(const testing::HttpReply& reply) {
    return json::parse(reply.body);
}

Options withRecognizer(std::shared_ptr<SpeechRecognizer> recognizer) {
    Options options;
    options.recognizer = std::move(recognizer);
    return options;
}

TEST(LocalModeTest, RunsADictationSessionFromStartToPolish) {
    auto recognizer = std::make_shared<ScriptedRecognizer>("hi anna parlendo works best regards tom");
    StandinServer server(Mode::local, withRecognizer(recognizer));

    const auto started =
        post(server.port(), "/v1/dictation/start", R"({"structure":"email"})", signedIn(server));
    ASSERT_EQ(started.status, 200);
    // The later routes carry this id in their path.
    const std::string id = bodyOf(started)["sessionId"];
    EXPECT_EQ(bodyOf(started)["status"], "started");
    EXPECT_EQ(bodyOf(started)["structure"], "email");

    const auto finalized =
        post(server.port(), "/v1/dictation/" + id + "/finalize", finalizeBody(), signedIn(server));
    ASSERT_EQ(finalized.status, 200) << finalized.body;
    // The custom word is already applied here. The 0.5 seconds are 8000 samples divided by 16000,
    // a value that a double holds exactly, so the comparison needs no tolerance.
    const json::Json expectedFinalize = {{"sessionId", id},
                                         {"status", "transcribed"},
                                         {"text", "hi anna Parlendo works best regards tom"},
                                         {"language", "en"},
                                         {"audioSeconds", 0.5}};
    EXPECT_EQ(bodyOf(finalized), expectedFinalize);
    // The recognizer was called once and received the complete recording.
    EXPECT_EQ(recognizer->sampleCounts(), std::vector<std::size_t>{8000});

    // The request holds no transcript: the server polishes the text it kept when the session was
    // finalized. That is why rawText below has the capital P from the custom word and not what the
    // recognizer returned.
    const auto polished = post(server.port(), "/v1/dictation/" + id + "/polish",
                               R"({"structure":"email","correctASRErrors":true})", signedIn(server));
    ASSERT_EQ(polished.status, 200);
    const json::Json expectedPolish = {{"sessionId", id},
                                       {"status", "polished"},
                                       {"text", "Hi Anna,\n\nParlendo works.\n\nBest regards,\nTom"},
                                       {"rawText", "hi anna Parlendo works best regards tom"}};
    EXPECT_EQ(bodyOf(polished), expectedPolish);
}

TEST(LocalModeTest, TranscribesAndFormatsOutsideSessions) {
    StandinServer server(Mode::local,
                         withRecognizer(std::make_shared<ScriptedRecognizer>("buy milk and then call mum")));

    // 4000 samples at 16000 Hz give the 0.25 seconds expected below.
    const auto transcribed =
        post(server.port(), "/v1/transcribe", "{" + audioFields(4000) + "}", signedIn(server));
    EXPECT_EQ(
        bodyOf(transcribed),
        json::Json({{"text", "buy milk and then call mum"}, {"language", "en"}, {"audioSeconds", 0.25}}));

    const auto both = post(server.port(), "/v1/transcribe-and-format",
                           "{" + audioFields(4000) + R"(,"structure":"notes"})", signedIn(server));
    // For notes, "and then" separates two items and disappears from the list, while rawText keeps
    // the words as they were heard.
    EXPECT_EQ(bodyOf(both), json::Json({{"text", "- Buy milk\n- Call mum"},
                                        {"rawText", "buy milk and then call mum"},
                                        {"language", "en"},
                                        {"audioSeconds", 0.25}}));

    const auto formatted = post(
        server.port(), "/v1/format",
        R"({"transcript":"we can't stay","structure":"formal","correctASRErrors":true})", signedIn(server));
    EXPECT_EQ(bodyOf(formatted), json::Json({{"text", "We cannot stay."}, {"rawText", "we can't stay"}}));
}

TEST(LocalModeTest, AnswersFaultsWithTheirStatus) {
    StandinServer server(Mode::local, withRecognizer(std::make_shared<ScriptedRecognizer>("words")));
    // A second server whose recognizer hears only a blank, which has to be reported as no speech
    // and not as an empty text.
    StandinServer silent(Mode::local, withRecognizer(std::make_shared<ScriptedRecognizer>(" ")));
    const std::string id = bodyOf(
        post(server.port(), "/v1/dictation/start", R"({"structure":"text"})", signedIn(server)))["sessionId"];
    struct Case {
        // A pointer to the server under test, so one table serves both. The sign-in headers below
        // are taken from that same server.
        StandinServer* server;
        std::string target;
        std::string body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {&server, "/v1/dictation/nope/finalize", finalizeBody(), 404, "unknown session nope"},
        {&server, "/v1/dictation/nope/polish", R"({"structure":"text","correctASRErrors":true})", 404,
         "unknown session nope"},
        {&server, "/v1/dictation/" + id + "/polish", R"({"structure":"text","correctASRErrors":true})", 409,
         "session " + id + " is not finalized yet"},
        {&server, "/v1/transcribe", "{" + audioFields(8000, 16000, "audio/mpeg") + "}", 415,
         "mimeType audio/mpeg is not supported; send audio/wav"},
        {&server, "/v1/transcribe", "{" + audioFields(8000, 44100) + "}", 400,
         "audio must be 16 kHz mono; got 44100 Hz with 1 channels"},
        {&server, "/v1/transcribe", R"({"audioBase64":"UklGRg==","mimeType":"audio/wav"})", 400,
         "audio is not a readable WAV file: not a RIFF/WAVE file"},
        {&silent, "/v1/transcribe", "{" + audioFields() + "}", 422, "no_speech"},
        {&server, "/v1/format", R"({"transcript":" um ","structure":"text","correctASRErrors":true})", 422,
         "no_speech"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const auto reply = post(c.server->port(), c.target, c.body, signedIn(*c.server));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(bodyOf(reply)["error"], c.error);
    }
    // A polish that came too early leaves the session open.
    EXPECT_EQ(
        post(server.port(), "/v1/dictation/" + id + "/finalize", finalizeBody(), signedIn(server)).status,
        200);
}

// The queued reply is used up by the first request, and the second reaches the recognizer as
// usual.
TEST(LocalModeTest, QueuedRepliesStillComeFirst) {
    StandinServer server(Mode::local, withRecognizer(std::make_shared<ScriptedRecognizer>("words")));
    server.enqueue("POST /v1/transcribe", {.status = 503, .body = "busy"});
    EXPECT_EQ(post(server.port(), "/v1/transcribe", "{" + audioFields() + "}", signedIn(server)).status, 503);
    EXPECT_EQ(post(server.port(), "/v1/transcribe", "{" + audioFields() + "}", signedIn(server)).status, 200);
}

TEST(LocalModeTest, StopCancelsARunningRecognition) {
    auto recognizer = std::make_shared<BlockingRecognizer>();
    // Taken before the request is sent, so the test holds the future when the server's thread sets
    // the promise.
    auto started = recognizer->started();
    StandinServer server(Mode::local, withRecognizer(recognizer));
    testing::LoopbackConnection connection(server.port());
    // Only sends. The post() helper would wait for the reply, and none comes while the recognizer
    // blocks.
    connection.post("/v1/transcribe", "{" + audioFields() + "}", signedIn(server));
    // Makes sure that the recognition is under way, since a stop that came earlier would not test
    // the cancel.
    started.wait();

    const auto stopping = std::chrono::steady_clock::now();
    server.stop();
    // Without the cancel the recognition never ends: any bound short of a hang tells the two apart.
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(60));
    // No HTTP reply has the status 0, so the cancelled request was not answered with an ordinary
    // one.
    EXPECT_EQ(connection.read().status, 0);
}

}  // namespace
}  // namespace parlendo::standin
