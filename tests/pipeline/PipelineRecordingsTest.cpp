#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "PipelineFixture.h"

namespace parlendo {
namespace {

using ::testing::ElementsAre;

// The recording of a dictation that could not be transcribed: kept, sent again, dropped once its
// text is safe; and silence, which is neither saved nor kept.
class PipelineRecordingsTest : public PipelineFixture {
  protected:
    // Built from the reply queued on /v1/transcribe, status 503 and body "busy". The 500 that
    // refuses the session start does not appear in it, because the failure of the last route tried
    // is the one reported.
    static constexpr const char* kDown = "Upstream error (503): busy";

    // Every route fails once: the session cannot start and the plain transcription is refused.
    void failEveryRoute() {
        // Each queued reply is spent on one request, so a later retry meets working routes unless
        // this is called again.
        server.enqueue("POST /v1/dictation/start", {.status = 500, .body = "down"});
        server.enqueue("POST /v1/transcribe", {.status = 503, .body = "busy"});
    }
    // The audio each request of the route carried, in order, from the request numbered from on.
    std::vector<std::string> uploadsTo(const std::string& target, std::size_t from = 0) {
        std::vector<std::string> audio;
        // The position to start from counts the server's requests on all routes, not just this
        // one: a caller takes server.requests().size() beforehand and passes that.
        const std::vector<standin::RecordedRequest> all = server.requests();
        for (std::size_t i = from; i < all.size(); ++i) {
            // Compared by its end, so "/finalize" matches whatever session id stands in the middle
            // of the target.
            if (all[i].target.ends_with(target)) audio.push_back(bodyOf(all[i])["audioBase64"]);
        }
        return audio;
    }
    static unsigned modeOf(const std::filesystem::path& path) {
        // Zeroed first, so a failed stat records the failure and gives mode 0 instead of stack
        // contents.
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Keeps the nine permission bits and drops the file type: a folder's 040700 becomes 0700.
        return st.st_mode & 0777;
    }

    // Same size, but no longer the audio this program wrote.
    void damage(const KeptRecording& kept) {
        const std::filesystem::path audio =
            temp / "support" / "Parlendo" / "Recordings" / (kept.id.upper() + ".wav");
        std::string bytes = *fs::readFile(audio);
        // Four bytes for four, at the place of the WAV file's RIFF tag: the length stays the same,
        // so a check of the size alone would not notice.
        bytes.replace(0, 4, "JUNK");
        fs::writeAtomically(audio, bytes);
    }

    // A second of speech-like samples: every value differs, as a voice's do.
    const std::vector<float> voice = [] {
        // The wave repeats about every 126 samples and peaks at 0.8, within the range of -1 to 1.
        // With constant samples, audio that was shifted or reordered would still compare equal.
        std::vector<float> samples(16000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.8f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        return samples;
    }();
};

TEST_F(PipelineRecordingsTest, FailedDictationKeepsItsRecordingOnDiskBeforeTheFailureIsShown) {
    // Set from inside the report itself, since a look at the disk after the dictation could not
    // tell which of the two came first.
    bool onDiskWhenReported = false;
    delegate->onKept = [&](const KeptRecording& kept) {
        onDiskWhenReported = recordings.find(kept.id).has_value();
    };
    failEveryRoute();
    dictate("email", voice);

    // One failure is reported twice, and "kept" comes before both.
    EXPECT_THAT(delegate->reports(), ElementsAre("started", "partial:", "kept", "fail:" + std::string(kDown),
                                                 "fail:" + std::string(kDown)));
    EXPECT_TRUE(onDiskWhenReported);
    const std::vector<KeptRecording> kept = recordings.list();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(delegate->keptRecording, kept[0]);
    EXPECT_EQ(kept[0].formatId, "email");
    EXPECT_EQ(kept[0].error, kDown);
    EXPECT_EQ(kept[0].sampleCount, 16000);
    EXPECT_EQ(kept[0].createdAt, clock.now());
    EXPECT_EQ(entries("pipeline.recording.kept").at(0).metadata.at("recordingId").text(), kept[0].id.upper());

    const std::filesystem::path folder = temp / "support" / "Parlendo" / "Recordings";
    // Only the user's own account may enter the folder, and the same holds for reading each file
    // in it.
    EXPECT_EQ(modeOf(folder), 0700u);
    for (const auto& file : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(modeOf(file.path()), 0600u);
}

TEST_F(PipelineRecordingsTest, RetrySendsTheSameAudioAndDropsTheRecordingOnceItsTextIsInTheHistory) {
    failEveryRoute();
    dictate("email", voice);
    const KeptRecording kept = recordings.list().at(0);

    // Nothing is queued for this attempt, so the session starts and finalizes normally.
    retry(kept.id);

    // The delegate is the same for both attempts, so the first five reports are the failed
    // dictation's. The retry adds no "started", as nothing is being recorded.
    EXPECT_THAT(delegate->reports(),
                ElementsAre("started", "partial:", "kept", "fail:" + std::string(kDown),
                            "fail:" + std::string(kDown), "partial:stand-in transcript", "processing",
                            "final:stand-in transcript", "complete:Stand-in polished text."));
    // The very bytes of the failed upload went out again.
    const std::vector<std::string> first = uploadsTo("/v1/transcribe");
    // The two attempts used different routes: the plain upload after the session could not start,
    // then the session's finalize. Equal base64 text means equal audio bytes.
    const std::vector<std::string> again = uploadsTo("/finalize");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], first[0]);

    const std::vector<TranscriptionEntry> history = storage.loadHistory();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].formattedText, "Stand-in polished text.");
    EXPECT_EQ(history[0].formatId, "email");
    EXPECT_EQ(delegate->completedEntry, history[0]);
    ASSERT_EQ(sink->queued.size(), 1u);
    EXPECT_TRUE(recordings.list().empty());
    // Looks at the folder as well as the list, to catch a file left behind that the list does not
    // show.
    EXPECT_TRUE(std::filesystem::is_empty(temp / "support" / "Parlendo" / "Recordings"));
    EXPECT_EQ(entries("pipeline.retry.begin").at(0).formatId, "email");
}

TEST_F(PipelineRecordingsTest, RetryThatFailsAgainKeepsTheSameRecording) {
    failEveryRoute();
    dictate("text", voice);
    const KeptRecording kept = recordings.list().at(0);

    failEveryRoute();
    retry(kept.id);

    // The whole record is compared, so a retry that stored the audio again under a new id or time
    // would fail here.
    EXPECT_THAT(recordings.list(), ElementsAre(kept));
    EXPECT_EQ(delegate->keptRecording, kept);
    EXPECT_TRUE(storage.loadHistory().empty());
    EXPECT_EQ(entries("pipeline.retry.error").at(0).message, kDown);
}

TEST_F(PipelineRecordingsTest, RetryOfARecordingThatIsGoneOrDamagedSaysSoAndKeepsWhatIsThere) {
    // Asked while nothing is kept at all: this gives the first report, checked with front() below.
    retry(Uuid::random());
    failEveryRoute();
    dictate("text", voice);
    const KeptRecording kept = recordings.list().at(0);
    damage(kept);

    retry(kept.id);

    const std::string unreadable = "fail:The kept recording could not be read.";
    EXPECT_EQ(delegate->reports().front(), unreadable);
    EXPECT_EQ(delegate->reports().back(), unreadable);
    // Damage turns off this one field. The recording stays listed with its other details
    // unchanged.
    KeptRecording listed = kept;
    listed.readable = false;
    EXPECT_THAT(recordings.list(), ElementsAre(listed));
    // The damage is noticed before any audio goes out on this route.
    EXPECT_EQ(uploadsTo("/finalize").size(), 0u);
}

TEST_F(PipelineRecordingsTest, RetryPassesOverARecordingThatCannotBeReadToTheNext) {
    failEveryRoute();
    dictate("email", voice);
    const KeptRecording older = recordings.list().at(0);
    // Makes the second recording 60 seconds younger, so that it comes first in the list.
    clock.advance(60);
    failEveryRoute();
    dictate("text", voice);
    const KeptRecording newer = recordings.list().at(0);
    // If the order were different, at(0) would give the first recording again and the damage below
    // would hit the wrong file.
    ASSERT_NE(newer.id, older.id);
    damage(newer);

    retry(newer.id);

    EXPECT_EQ(delegate->reports().back(), "complete:Stand-in polished text.");
    // Upload 0 on the plain route was the "email" dictation and upload 1 the "text" one, so the
    // single finalize must have carried the older recording's audio.
    EXPECT_EQ(uploadsTo("/finalize"), std::vector<std::string>{uploadsTo("/v1/transcribe").at(0)});
    ASSERT_EQ(storage.loadHistory().size(), 1u);
    EXPECT_EQ(storage.loadHistory()[0].formatId, "email");
    const std::vector<KeptRecording> left = recordings.list();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, newer.id);
    EXPECT_FALSE(left[0].readable);
    EXPECT_EQ(entries("pipeline.retry.unreadable").size(), 1u);
}

TEST_F(PipelineRecordingsTest, RetryWhoseClipReachedTheHistoryAfterAllRemovesTheRecordingAndAddsNoCopy) {
    failEveryRoute();
    dictate("text", voice);
    const KeptRecording kept = recordings.list().at(0);
    // The journal cannot be written: the clip is kept in memory and saved by the writer later.
    const std::filesystem::path journal =
        storage.historyFileURL()->parent_path() / SharedStorage::kHistoryJournalFileName;
    std::filesystem::create_directories(journal / "blocked");

    retry(kept.id);
    ASSERT_EQ(delegate->reports().back(), "complete:Stand-in polished text.");
    // The text was delivered but is not yet on disk, so the recording stays, now linked to its
    // history entry by entryId. That link lets a later retry recognise the clip.
    ASSERT_EQ(recordings.list().size(), 1u);
    EXPECT_EQ(recordings.list()[0].entryId, storage.loadHistory().at(0).id);

    for (int again = 0; again < 3; ++again) retry(kept.id);

    EXPECT_EQ(storage.loadHistory().size(), 1u);
    EXPECT_TRUE(recordings.list().empty());
    // This one upload is the first retry's. The three repeats send no audio here, and just one of
    // them logs that the clip was already saved.
    EXPECT_EQ(uploadsTo("/finalize").size(), 1u);
    EXPECT_THAT(delegate->reports(), ::testing::Contains("fail:This dictation is already in your history."));
    EXPECT_EQ(entries("pipeline.retry.alreadySaved").size(), 1u);
}

TEST_F(PipelineRecordingsTest, SilenceIsNeitherSavedNorUploadedNorKept) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::optional<standin::ScriptedReply> finalize;
    };
    const Case cases[] = {
        {"nothing captured", {}, std::nullopt},
        {"the server heard nothing", kSpeech,
         standin::ScriptedReply{.status = 422,
                                .body = R"({"error":"no_speech","message":"No speech was recognised."})"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new delegate for each case, so the reports of the case before do not mix in. The
        // server's request list does carry on, which is why its size is noted below.
        delegate = std::make_shared<RecordingPipelineDelegate>(main);
        pipeline->setDelegate(delegate);
        const std::size_t before = server.requests().size();
        if (c.finalize) server.enqueue("POST /v1/dictation/*/finalize", *c.finalize);
        ASSERT_EQ(start(), nullptr);
        // With no samples no block is delivered at all, which is not the same as delivering an
        // empty one.
        if (!c.samples.empty()) {
            ASSERT_TRUE(input.deliverMono(c.samples));
        }
        stop();

        EXPECT_EQ(delegate->reports().back(), "fail:No speech was detected.");
        EXPECT_THAT(delegate->reports(), ::testing::Not(::testing::Contains("kept")));
        // The other route would hear the same silence: it is not asked.
        EXPECT_TRUE(uploadsTo("/v1/transcribe", before).empty());
        EXPECT_TRUE(storage.loadHistory().empty());
        EXPECT_TRUE(sink->queued.empty());
        EXPECT_TRUE(recordings.list().empty());
    }
}

TEST_F(PipelineRecordingsTest, RetryThatHearsNothingDropsTheRecording) {
    failEveryRoute();
    dictate("text", voice);
    // Only the finalize is scripted: the session has to start normally for the retry to get as far
    // as this answer.
    server.enqueue("POST /v1/dictation/*/finalize",
                   {.status = 422, .body = R"({"error":"no_speech","message":"x"})"});

    retry(recordings.list().at(0).id);

    EXPECT_EQ(delegate->reports().back(), "fail:No speech was detected.");
    EXPECT_TRUE(recordings.list().empty());
}

TEST_F(PipelineRecordingsTest, CancelledDictationKeepsNothing) {
    // Made here, not by the fixture, so that the test holds the same object as the pipeline and
    // can cancel it directly.
    const std::shared_ptr<HybridTranscriptionService> orchestrator = makeOrchestrator();
    pipeline = makePipeline(orchestrator);
    ASSERT_EQ(start(), nullptr);
    ASSERT_TRUE(input.deliverMono(voice));
    orchestrator->cancelTranscription();
    stop();

    EXPECT_THAT(delegate->reports(), ::testing::Not(::testing::Contains("kept")));
    EXPECT_TRUE(recordings.list().empty());
    // Not even a session start was sent, so the cancelled audio never left the program.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace parlendo
