/*
 * Exercises the store of kept recordings with real files and compares what it lists with what lies
 * in the folder. A recording is a pair of files named by its id, a .wav with the samples and a
 * .json with the description, and it counts only when the two agree. The fixture moves its clock
 * on after a keep, which gives the recordings distinct dates and a known order, newest first.
 * Several tests change the files behind the store's back and then expect it to pass over the
 * damage and go on working.
 */
#include "pipeline/KeptRecordingStore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/PipelineLog.h"
#include "platform/FileSystem.h"
#include "platform/linux/PlistUserDefaults.h"
#include "services/WavFile.h"
#include "support/FakeClock.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {

// Failures name the recordings by id and date.
void PrintTo(const KeptRecording& recording, std::ostream* out) {
    *out << recording.id.upper() << " of " << recording.createdAt.secondsSinceReference;
}

namespace {

// The store over real files in a temporary folder.
class KeptRecordingStoreTest : public ::testing::Test {
  protected:
    KeptRecording keepSamples(std::size_t count, const std::string& error = "down") {
        SampleStore samples(count);
        // A ramp that repeats every 200 samples, from -0.25 up to 199 / 400 - 0.25 = 0.2475.
        // Sample 199 is the peak that a later test reads back.
        for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i % 200) / 400.0f - 0.25f;
        const KeptRecording kept = store.keep(samples, "text", error, clock.now());
        // Moved on only after the keep, so the next recording is 60 seconds newer. With equal
        // dates the newest-first order would be undecided.
        clock.advance(60);
        return kept;
    }
    std::filesystem::path audioOf(const KeptRecording& kept) const {
        return folder / (kept.id.upper() + ".wav");
    }
    std::filesystem::path descriptionOf(const KeptRecording& kept) const {
        return folder / (kept.id.upper() + ".json");
    }
    // Hidden files are listed too, so a leftover temporary file shows up in a comparison. A
    // missing folder makes the iterator throw.
    std::set<std::string> filesInFolder() const {
        std::set<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(folder))
            names.insert(item.path().filename());
        return names;
    }
    static std::set<std::string> filesOf(const std::vector<KeptRecording>& kept) {
        std::set<std::string> names;
        for (const KeptRecording& recording : kept) {
            names.insert(recording.id.upper() + ".wav");
            names.insert(recording.id.upper() + ".json");
        }
        return names;
    }
    std::vector<std::string> skippedFiles() {
        // Entries may still be waiting to be written, so they are flushed before the file is read.
        log.flush();
        std::vector<std::string> files;
        // The file name repeats the identifier given to the log below, with dashes for its dots,
        // so the two must change together. A file that cannot be opened gives an empty list, not
        // an error.
        std::ifstream in(dir / "support" / "Parlendo" / "pipeline_logs" /
                         "pipeline-com-tessaro-parlendo.jsonl");
        for (std::string line; std::getline(in, line);) {
            const PipelineLogEntry entry = PipelineLogEntry::decodeJson(line);
            if (entry.event == "recordings.skipped") files.push_back(entry.metadata.at("file").text());
        }
        return files;
    }

    // The order of these members matters. Each is built from ones above it, and destruction runs
    // backwards, so the directory goes last, after the log and the store that use it.
    TemporaryDirectory dir;
    FakeClock clock;
    PlistUserDefaults defaults{dir / "config" / "com.tessaro.parlendo.plist", clock};
    PipelineLog log{defaults, clock, dir / "support", std::string("com.tessaro.parlendo")};
    // Only the path is set here. A keep makes the folder when it is missing, which the damage test
    // relies on after removing it.
    const std::filesystem::path folder = dir / "support" / "Parlendo" / "Recordings";
    KeptRecordingStore store{folder, log};
};

TEST_F(KeptRecordingStoreTest, KeepsTheNewestTenAndRemovesBothFilesOfOlderOnes) {
    std::vector<KeptRecording> kept;
    // The lengths run from 1600 to 1612, so a length tells which recording it belongs to. The
    // three oldest, 1600 to 1602, have to go.
    for (int i = 0; i < 13; ++i) kept.push_back(keepSamples(1600 + static_cast<std::size_t>(i)));

    const std::vector<KeptRecording> listed = store.list();
    const std::vector<KeptRecording> newest(kept.rbegin(), kept.rbegin() + 10);
    EXPECT_EQ(listed, newest);
    EXPECT_EQ(filesInFolder(), filesOf(newest));
    // What is listed is what was kept, samples and all.
    const CapturedSamples samples = store.loadSamples(listed.back());
    // The oldest survivor is the one made with i = 3, hence 1600 + 3 samples.
    ASSERT_EQ(samples->size(), 1603u);
    // Both sides are converted to PCM values, because a stored 16-bit sample cannot hold the float
    // exactly.
    EXPECT_EQ(WavFile::pcmValue((*samples)[199]), WavFile::pcmValue(199.0f / 400.0f - 0.25f));
}

TEST_F(KeptRecordingStoreTest, RecordingJustKeptStaysWhenTheClockWasSetBack) {
    std::vector<KeptRecording> kept;
    for (int i = 0; i < 10; ++i) kept.push_back(keepSamples(1600));
    // The ten keeps moved the clock on by 600 seconds. Going back 3600 puts it 3000 seconds before
    // the first of them, so the next recording is dated older than all ten.
    clock.setNow(Date{clock.now().secondsSinceReference - 3600});

    const KeptRecording latest = keepSamples(1600);

    EXPECT_EQ(store.find(latest.id), latest);
    // By date alone the new recording would rank eleventh and be dropped at once. The oldest of
    // the earlier ten makes room instead, while the list stays in date order and shows the new one
    // last.
    std::vector<KeptRecording> expected(kept.rbegin(), kept.rbegin() + 9);
    expected.push_back(latest);
    EXPECT_EQ(store.list(), expected);
    EXPECT_EQ(filesInFolder(), filesOf(expected));
}

TEST_F(KeptRecordingStoreTest, RecordingLongerThanThirtyMinutesIsCutThere) {
    ASSERT_EQ(KeptRecordingStore::kMaxSamples, 30 * 60 * 16000);
    // One second more than the limit: 28,800,000 + 16,000 samples.
    const KeptRecording kept = keepSamples(static_cast<std::size_t>(KeptRecordingStore::kMaxSamples) + 16000);

    EXPECT_EQ(kept.sampleCount, KeptRecordingStore::kMaxSamples);
    EXPECT_DOUBLE_EQ(kept.durationSeconds(), 1800.0);
    // A header of 44 bytes and two bytes a sample make 57,600,044 bytes, so the audio itself is
    // cut and not just the count in the description.
    EXPECT_EQ(std::filesystem::file_size(audioOf(kept)), 44u + 2u * 28'800'000u);
    EXPECT_EQ(store.find(kept.id), kept);
    EXPECT_EQ(store.loadSamples(kept)->size(), 28'800'000u);
}

TEST_F(KeptRecordingStoreTest, DamagedRecordingsAreSkippedAndTheOthersStillListed) {
    struct Case {
        const char* name;
        std::function<void(const KeptRecording&)> damage;
    };
    const auto describeAs = [&](const KeptRecording& kept, const std::string& text) {
        fs::writeAtomically(descriptionOf(kept), text);
    };
    const auto replaceInDescription = [&](const KeptRecording& kept, const std::string& from,
                                          const std::string& to) {
        std::string text = *fs::readFile(descriptionOf(kept));
        // If the text were not found, nothing would be damaged and the case would prove nothing.
        // The assertion leaves only this lambda; the loop below still goes on.
        ASSERT_NE(text.find(from), std::string::npos) << text;
        text.replace(text.find(from), from.size(), to);
        describeAs(kept, text);
    };
    // Each case damages one file of the pair and leaves the other as stored. For the audio, 100
    // samples are too few and 1601 too many against the 1600 described, so a surplus of one
    // already counts.
    const Case cases[] = {
        {"description empty", [&](const KeptRecording& kept) { describeAs(kept, ""); }},
        {"description not JSON", [&](const KeptRecording& kept) { describeAs(kept, "{\"version\":1,"); }},
        {"description an array", [&](const KeptRecording& kept) { describeAs(kept, "[1,2]"); }},
        {"description lacks a field",
         [&](const KeptRecording& kept) { replaceInDescription(kept, "\"formatId\"", "\"f\""); }},
        {"unknown version",
         [&](const KeptRecording& kept) { replaceInDescription(kept, "\"version\":1", "\"version\":7"); }},
        {"other sample rate",
         [&](const KeptRecording& kept) { replaceInDescription(kept, "16000,", "8000,"); }},
        {"negative sample count",
         [&](const KeptRecording& kept) {
             // Puts a minus sign before the digits, so 1600 becomes -1600.
             replaceInDescription(kept, "\"sampleCount\":", "\"sampleCount\":-");
         }},
        {"sample count beyond thirty minutes",
         [&](const KeptRecording& kept) {
             // Puts digits in front, so 1600 becomes 99991600, above the limit of 28,800,000.
             replaceInDescription(kept, "\"sampleCount\":", "\"sampleCount\":9999");
         }},
        {"description of another recording",
         [&](const KeptRecording& kept) {
             // The file keeps its name while the id inside changes, so the two disagree although
             // the JSON is well formed.
             replaceInDescription(kept, kept.id.upper(), Uuid::random().upper());
         }},
        {"description a folder",
         [&](const KeptRecording& kept) {
             // The file has to go first, because a directory cannot be created over it.
             std::filesystem::remove(descriptionOf(kept));
             std::filesystem::create_directory(descriptionOf(kept));
         }},
        {"audio truncated",
         [&](const KeptRecording& kept) { std::filesystem::resize_file(audioOf(kept), 44 + 2 * 100); }},
        {"audio longer than described",
         [&](const KeptRecording& kept) { std::filesystem::resize_file(audioOf(kept), 44 + 2 * 1601); }},
        {"audio missing", [&](const KeptRecording& kept) { std::filesystem::remove(audioOf(kept)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        const KeptRecording sound = keepSamples(1600);
        const KeptRecording damaged = keepSamples(1600);
        c.damage(damaged);
        // The log runs on across the cases while the folder is emptied, so only the growth counts:
        // one listing adds one entry.
        const std::size_t skippedBefore = skippedFiles().size();

        EXPECT_THAT(store.list(), ::testing::ElementsAre(sound));
        EXPECT_EQ(skippedFiles().size(), skippedBefore + 1);
        // The entry names the description even in the cases where the audio is what was damaged.
        EXPECT_EQ(skippedFiles().back(), damaged.id.upper() + ".json");
        EXPECT_EQ(store.find(damaged.id), std::nullopt);
        // The damaged one takes no place of a sound one, and a keep goes on past it.
        const KeptRecording next = keepSamples(1600);
        EXPECT_THAT(store.list(), ::testing::ElementsAre(next, sound));
    }
}

TEST_F(KeptRecordingStoreTest, AudioOfAKeepThatDiedHalfWayIsRemovedAtTheNextKeep) {
    const KeptRecording first = keepSamples(1600);
    // Leaves the state of a keep that ended after writing the audio and before writing the
    // description.
    std::filesystem::remove(descriptionOf(first));
    // A keep killed while its audio was being written leaves the save's temporary file.
    const std::string temporary = "." + Uuid::random().upper() + ".wav.tmp-a1B2c3";
    // The id in this name belongs to no recording, so the cleanup has to recognise the file by the
    // form of its name.
    fs::writeAtomically(folder / temporary, std::string(5000, 'x'));
    // A file that does not look like one of the store's own must survive the cleanup.
    const std::string unrelated = "notes.txt";
    fs::writeAtomically(folder / unrelated, "mine");
    EXPECT_TRUE(store.list().empty());

    const KeptRecording second = keepSamples(1600);

    EXPECT_THAT(store.list(), ::testing::ElementsAre(second));
    std::set<std::string> expected = filesOf({second});
    expected.insert(unrelated);
    EXPECT_EQ(filesInFolder(), expected);
}

TEST_F(KeptRecordingStoreTest, WithoutAUsableFolderNothingIsKeptAndNothingFails) {
    // The parent must exist before a plain file can take the folder's place. After that a keep
    // cannot make the folder and throws, while a listing is merely empty.
    fs::createPrivateDirectories(dir / "support" / "Parlendo");
    fs::writeAtomically(folder, "a file where the folder should be");
    EXPECT_THROW(keepSamples(1600), std::system_error);
    EXPECT_TRUE(store.list().empty());

    KeptRecordingStore nowhere(std::nullopt, log);
    EXPECT_THROW(nowhere.keep(SampleStore(10), "text", "down", clock.now()), std::system_error);
    EXPECT_TRUE(nowhere.list().empty());
    // Nothing is checked afterwards; the test passes as long as this does not throw.
    nowhere.remove(Uuid::random());
}

}  // namespace
}  // namespace parlendo
