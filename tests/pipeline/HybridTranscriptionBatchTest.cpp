#include <gtest/gtest.h>

#include <limits>

#include "HybridTranscriptionFixture.h"
#include "services/ProxyError.h"

namespace parlendo {
namespace {

using standin::ScriptedReply;

class HybridTranscriptionBatchTest : public HybridTranscriptionFixture {
  protected:
    // The orchestrator's entries after the last stop's own.
    std::vector<std::string> eventsAfterStop() {
        std::vector<std::string> all = events();
        // The backward search finds the last stop, and base() of a reverse iterator points one
        // element further on, so the range starts just after that entry. If no stop were logged,
        // base() would be the beginning and the whole list would come back.
        const auto stopped = std::find(all.rbegin(), all.rend(), "hybrid.stopped");
        return {stopped.base(), all.end()};
    }
    // Later matches overwrite earlier ones, so the latest finalize wins. With no such request the
    // body stays null, and customWordsOf then throws at its lookup instead of passing with an
    // empty list.
    nlohmann::json lastFinalizeBody() {
        nlohmann::json body;
        for (const standin::RecordedRequest& request : server.requests())
            if (request.target.ends_with("/finalize")) body = bodyOf(request);
        return body;
    }
    // Flattens each word to one string, such as teh>the, so that lists compare in order. A missing
    // customWords key throws, so an empty list means that the key was sent with nothing in it.
    static std::vector<std::string> customWordsOf(const nlohmann::json& body) {
        std::vector<std::string> words;
        for (const nlohmann::json& word : body.at("customWords"))
            words.push_back(word.at("original").get<std::string>() + ">" +
                            word.at("replacement").get<std::string>());
        return words;
    }
    void cacheAccountWords(std::vector<AccountCustomWordSnapshot> words) {
        storage.saveBootstrapSnapshot(AccountBootstrapSnapshot{.userId = "user_1",
                                                               .settings = {},
                                                               .customWords = std::move(words),
                                                               .history = {},
                                                               .refreshedAt = clock.now()});
    }
};

TEST_F(HybridTranscriptionBatchTest, ASessionTurnsTheRecordingIntoPolishedText) {
    // The callback runs inside the polishing report, before the orchestrator takes its final
    // reading of the clock, so the 1.25 s added here is the whole latency: 1250 ms.
    delegate->onPolishing = [&] { clock.advance(1.25); };

    const HybridTranscriptionResult result = dictate(48'000, Structure::email);

    EXPECT_EQ(result, HybridTranscriptionResult("Stand-in polished text.", "stand-in transcript",
                                                "railway+gemini", 1250, false));
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"partial:", "partial:stand-in transcript",
                                                             "polishing", "complete:railway+gemini"}));
    ASSERT_EQ(delegate->completed.size(), 1u);
    EXPECT_EQ(delegate->completed[0], result);
    EXPECT_EQ(requestTargets(),
              (std::vector<std::string>{"/v1/dictation/start", "/v1/dictation/standin-session-1/finalize",
                                        "/v1/dictation/standin-session-1/polish"}));
    EXPECT_EQ(bodyOf(server.requests()[1]).at("structure"), "email");
    EXPECT_EQ(bodyOf(server.requests()[2]).at("structure"), "email");
    EXPECT_EQ(eventsAfterStop(), (std::vector<std::string>{"hybrid.railwaySession.raw", "hybrid.complete"}));

    const auto stopped = entries("hybrid.stopped");
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].metadata, (PipelineLogMetadata{{"sampleCount", PipelineLogValue::integer(48'000)},
                                                        {"audioSec", PipelineLogValue::real(3.0)}}));
    const auto complete = entries("hybrid.complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0].metadata.at("method"), PipelineLogValue::string("railway+gemini"));
    EXPECT_EQ(complete[0].metadata.at("totalLatencyMs"), PipelineLogValue::integer(1250));
    // The raw text has 8 + 1 + 10 = 19 characters, the polished one 8 + 1 + 8 + 1 + 5 = 23.
    EXPECT_EQ(complete[0].metadata.at("rawLen"), PipelineLogValue::integer(19));
    EXPECT_EQ(complete[0].metadata.at("resultLen"), PipelineLogValue::integer(23));
    EXPECT_EQ(complete[0].function,
              "transcribeViaRailwaySession(samples:sampleRate:audioDuration:structure:stopStart:)");
    EXPECT_EQ(complete[0].sessionId, context.sessionId);
    // Delivered, the recording is no longer kept.
    EXPECT_TRUE(capture.recordedSamples()->empty());
}

TEST_F(HybridTranscriptionBatchTest, ALatencyBeyondEveryIntegerSaturates) {
    // 1e300 s is about 1e303 ms, far above the largest 64-bit integer, about 9.2e18. Converting
    // such a double directly is undefined in C++, so the value has to be clamped first, for the
    // result and the log entry alike.
    delegate->onPolishing = [&] { clock.setUptime(1e300); };

    const HybridTranscriptionResult result = dictate(16'000);

    constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(result.latencyMs, kMost);
    EXPECT_EQ(entries("hybrid.complete").at(0).metadata.at("totalLatencyMs"),
              PipelineLogValue::integer(kMost));
}

TEST_F(HybridTranscriptionBatchTest, AFailedPolishKeepsTheRawTranscript) {
    server.enqueue("POST /v1/dictation/*/polish", {.status = 500, .body = "busy"});

    const HybridTranscriptionResult result = dictate(16'000);

    EXPECT_EQ(result,
              HybridTranscriptionResult("stand-in transcript", "stand-in transcript", "railway", 0, false));
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"partial:", "partial:stand-in transcript",
                                                             "polishing", "complete:railway"}));
    // The delegate hears of a completion, but the log ends with hybrid.gemini.failed: this path
    // writes no hybrid.complete, unlike the one for an over-compressed polish.
    EXPECT_EQ(eventsAfterStop(),
              (std::vector<std::string>{"hybrid.railwaySession.raw", "hybrid.gemini.failed"}));
    EXPECT_EQ(entries("hybrid.gemini.failed")[0].message, "Upstream error (500): busy");
}

TEST_F(HybridTranscriptionBatchTest, AnOverCompressedPolishGivesWayToTheRawTranscript) {
    // 100 words of 4 letters and 99 spaces make 499 characters. The 960,000 samples last 60 s,
    // long enough for the polish to be judged, and its 3 words are 3 % of the raw ones, under the
    // 55 % it has to reach.
    const std::string raw = words(100);
    server.enqueue("POST /v1/dictation/*/finalize", {.body = sessionTextReply(raw)});
    server.enqueue("POST /v1/dictation/*/polish", {.body = sessionTextReply("A short summary.")});

    const HybridTranscriptionResult result = dictate(960'000);

    EXPECT_EQ(result.method, "railway");
    EXPECT_EQ(result.text, raw);
    EXPECT_EQ(eventsAfterStop(),
              (std::vector<std::string>{"hybrid.railwaySession.raw", "hybrid.gemini.overCompressed",
                                        "hybrid.complete"}));
    EXPECT_EQ(entries("hybrid.gemini.overCompressed")[0].metadata,
              (PipelineLogMetadata{{"audioSec", PipelineLogValue::real(60.0)},
                                   {"rawWords", PipelineLogValue::integer(100)},
                                   {"formattedWords", PipelineLogValue::integer(3)},
                                   {"rawLen", PipelineLogValue::integer(499)},
                                   {"formattedLen", PipelineLogValue::integer(16)}}));
}

TEST_F(HybridTranscriptionBatchTest, TheSessionGetsTheLocalWordsElseTheAccountsNeverBoth) {
    const WordReplacement local(Uuid::random(), "teh", "the");
    const AccountCustomWordSnapshot account{"acct-1", "kube", "Kubernetes"};

    // Both lists are filled at first, which shows that the local words win and that the two are
    // not merged. Emptying the local list brings the account's words forward, and clearing the
    // caches leaves neither. Each step removes the source that hid the next, so the order matters.
    storage.saveCustomWords({local});
    cacheAccountWords({account});
    dictate(16'000);
    EXPECT_EQ(customWordsOf(lastFinalizeBody()), std::vector<std::string>{"teh>the"});
    EXPECT_EQ(lastFinalizeBody().at("customWords")[0].at("id"), local.id.upper());

    storage.saveCustomWords({});
    dictate(16'000);
    EXPECT_EQ(customWordsOf(lastFinalizeBody()), std::vector<std::string>{"kube>Kubernetes"});

    storage.clearAccountCaches();
    dictate(16'000);
    EXPECT_EQ(customWordsOf(lastFinalizeBody()), std::vector<std::string>{});
}

TEST_F(HybridTranscriptionBatchTest, AFailedSessionFallsBackToTranscribingAndFormattingHere) {
    // A refused session falls back too: only the realtime routes stop at a refusal.
    server.enqueue("POST /v1/dictation/start", {.status = 401, .body = "token rejected"});
    // The session route sends the custom words along with its finalize request, but this route
    // applies them here. They go in before the formatting, so the partial report, the format
    // request and the raw text all carry TRANSCRIPTION.
    storage.saveCustomWords({WordReplacement(Uuid::random(), "transcript", "TRANSCRIPTION")});

    const HybridTranscriptionResult result = dictate(16'000, Structure::notes);

    EXPECT_EQ(result, HybridTranscriptionResult("stand-in TRANSCRIPTION", "stand-in TRANSCRIPTION",
                                                "voxtral+gemini", 0, false));
    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"partial:", "partial:stand-in TRANSCRIPTION",
                                                             "polishing", "complete:voxtral+gemini"}));
    EXPECT_EQ(requestTargets(),
              (std::vector<std::string>{"/v1/dictation/start", "/v1/transcribe", "/v1/format"}));
    EXPECT_EQ(bodyOf(server.requests()[2]).at("transcript"), "stand-in TRANSCRIPTION");
    EXPECT_EQ(bodyOf(server.requests()[2]).at("structure"), "notes");
    EXPECT_EQ(eventsAfterStop(), (std::vector<std::string>{"hybrid.railwaySession.failed",
                                                           "hybrid.voxtral.success", "hybrid.complete"}));
    EXPECT_EQ(entries("hybrid.railwaySession.failed")[0].message, "token rejected");
    const auto complete = entries("hybrid.complete");
    EXPECT_EQ(complete[0].metadata.at("rawLen"), PipelineLogValue::integer(19));  // before the custom words
    EXPECT_EQ(complete[0].metadata.at("resultLen"), PipelineLogValue::integer(22));
}

TEST_F(HybridTranscriptionBatchTest, TheLocalFormattingKeepsTheTranscriptWhenItFailsOrShrinksTooFar) {
    // The events are those expected after hybrid.railwaySession.failed, which both cases share and
    // the loop puts in front.
    struct Case {
        const char* name;
        ScriptedReply format;
        std::vector<std::string> events;
    };
    // A failed format request ends the log without hybrid.complete. A reply that does arrive is
    // judged: "Short." is 1 word for 50 in a dictation of 60 s, or 2 %, so it is dropped, yet the
    // completion is still logged.
    const std::vector<Case> cases{
        {"failed", {.status = 503, .body = "later"}, {"hybrid.voxtral.success", "hybrid.gemini.failed"}},
        {"summary",
         {.body = textReply("Short.")},
         {"hybrid.voxtral.success", "hybrid.gemini.overCompressed", "hybrid.complete"}},
    };
    for (const Case& c : cases) {
        server.enqueue("POST /v1/dictation/*/finalize", {.status = 500, .body = "down"});
        server.enqueue("POST /v1/transcribe", {.body = textReply(words(50))});
        server.enqueue("POST /v1/format", c.format);

        const HybridTranscriptionResult result = dictate(960'000);

        EXPECT_EQ(result, HybridTranscriptionResult(words(50), words(50), "voxtral", 0, false)) << c.name;
        std::vector<std::string> expected{"hybrid.railwaySession.failed"};
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(eventsAfterStop(), expected) << c.name;
    }
}

TEST_F(HybridTranscriptionBatchTest, AFailedTranscriptionFailsTheDictationAfterReportingIt) {
    server.enqueue("POST /v1/dictation/*/finalize", {.status = 500, .body = "down"});
    server.enqueue("POST /v1/transcribe", {.status = 502, .body = "gone"});

    // Spelled out instead of calling dictate, so that only the stop stands inside the try block
    // and an error from the start or the delivery cannot pass for the expected one.
    service.startTranscription(Structure::text);
    deliver(16'000);
    try {
        service.stopTranscription(Structure::text);
        FAIL() << "the stop succeeded";
    } catch (const ProxyError& error) {
        EXPECT_EQ(error.status(), 502);
    }

    EXPECT_EQ(delegate->reports(), (std::vector<std::string>{"partial:", "fail:Upstream error (502): gone"}));
    EXPECT_EQ(eventsAfterStop(),
              (std::vector<std::string>{"hybrid.railwaySession.failed", "hybrid.voxtral.failed"}));
    const auto failed = entries("hybrid.voxtral.failed");
    EXPECT_EQ(failed[0].level, PipelineLogLevel::error);
    EXPECT_EQ(failed[0].message, "Upstream error (502): gone");
    EXPECT_FALSE(service.isTranscribing());
    // A failed dictation's recording stays where it was.
    EXPECT_EQ(capture.recordedSamples()->size(), 16'000u);
}

TEST_F(HybridTranscriptionBatchTest, AnOnDeviceTranscriptStandsInWhereOneIsHeld) {
    // Nothing in the program sets an on-device transcript; these branches answer from it all the same.
    service.startTranscription(Structure::text);
    // The first two rounds deliver no samples, so the text set here is their only transcript. It
    // is trimmed before use, and as the formatting fails, it stands as it is under the plain
    // method apple.
    service.setLastAppleText("  teh note \n");
    server.enqueue("POST /v1/format", {.status = 500, .body = "down"});
    EXPECT_EQ(service.stopTranscription(Structure::text),
              HybridTranscriptionResult("teh note", "teh note", "apple", 0, false));

    service.startTranscription(Structure::text);
    service.setLastAppleText("teh note");
    EXPECT_EQ(service.stopTranscription(Structure::text).method, "apple+gemini");

    storage.saveCustomWords({WordReplacement(Uuid::random(), "teh", "the")});
    // This round has audio, so the server routes are tried, and the held text answers after both
    // have failed. It still gets the custom words, teh becoming the, but no formatting. The
    // result's last field is true here, together with the offline report.
    server.enqueue("POST /v1/dictation/*/finalize", {.status = 500, .body = "down"});
    server.enqueue("POST /v1/transcribe", {.status = 500, .body = "down"});
    service.startTranscription(Structure::text);
    service.setLastAppleText("teh note");
    deliver(16'000);
    EXPECT_EQ(service.stopTranscription(Structure::text),
              HybridTranscriptionResult("the note", "the note", "apple", 0, true));
    EXPECT_EQ(delegate->reports().back(), "complete:apple");
    EXPECT_EQ(delegate->reports()[delegate->reports().size() - 2], "offline");
    // One entry for the whole test: the first two rounds, which had no audio, did not count as
    // offline fallbacks.
    EXPECT_EQ(entries("hybrid.offlineFallback").size(), 1u);
}

}  // namespace
}  // namespace parlendo
