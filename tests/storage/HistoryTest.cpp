/*
 * Checks the clip history that SharedStorage keeps in a JSON file: what adding, updating,
 * deleting, clearing and merging leave in the list and on the disk. A change shows in loadHistory
 * at once while the file follows with a later save, so tests flush before they look for a change
 * in the file. Some tests open a second SharedStorage on the same folder to play a restart or to
 * set the delay before a save. Two fork a child process and kill it to see which clips survive.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileSystem.h"
#include "storage/StorageError.h"
#include "storage/StorageFixture.h"
#include "support/FileSizeLimit.h"

namespace parlendo {
namespace {

// Keeps the order of the entries, so a comparison checks the order of the list as well as its
// content.
std::vector<std::string> textsOf(const std::vector<TranscriptionEntry>& entries) {
    std::vector<std::string> texts;
    for (const auto& entry : entries) texts.push_back(entry.rawText);
    return texts;
}

// Adds helpers that reach the history file without going through the storage under test, so a test
// can play another program or see exactly what was saved.
class HistoryTest : public StorageTest {
  protected:
    // Needs a storage that has an application support folder: without one historyFileURL is empty
    // and must not be dereferenced.
    std::filesystem::path historyFile() const { return *storage.historyFileURL(); }
    void writeFile(const std::string& text) { fs::writeAtomically(historyFile(), text); }
    // A missing file becomes a text that is not JSON, so comparing it with an expected content
    // fails with a readable message.
    std::string fileText() const { return fs::readFile(historyFile()).value_or("(missing)"); }
    // Stores the history as part of a whole account snapshot, where mergeAccountHistory finds it.
    // The merge uses it only while the same user is signed in, so call signIn with this userId as
    // well.
    void cacheAccountHistory(const std::string& userId, std::vector<AccountHistoryEntrySnapshot> history) {
        storage.saveBootstrapSnapshot(AccountBootstrapSnapshot{.userId = userId,
                                                               .settings = {.defaultFormatId = "",
                                                                            .appFormatRules = {},
                                                                            .experimentalFlags = {},
                                                                            .updatedAt = std::nullopt},
                                                               .customWords = {},
                                                               .history = std::move(history),
                                                               .refreshedAt = clock.now()});
    }
    // The id is a plain string here, not a Uuid, so a test can pass one such as "id-0". The format
    // id stays "Professional" so that a test can see whether the merge rewrites it.
    static AccountHistoryEntrySnapshot accountClip(std::string id, std::string text, double timestamp) {
        return AccountHistoryEntrySnapshot{.id = std::move(id),
                                           .rawText = text,
                                           .formattedText = text,
                                           .formatId = "Professional",
                                           .formatName = std::nullopt,
                                           .hostApp = std::nullopt,
                                           .timestamp = Date{timestamp}};
    }
};

TEST_F(HistoryTest, ContainerIsAPrivateFolderUnderApplicationSupport) {
    EXPECT_EQ(storage.containerURL(), dir / "support" / "Parlendo");
    EXPECT_EQ(historyFile(), dir / "support" / "Parlendo" / "transcription_history.json");
    // The mask keeps the nine read, write and execute bits, so the folder must be exactly 0700:
    // nothing for the group or for others.
    const auto permissions = std::filesystem::status(*storage.containerURL()).permissions();
    EXPECT_EQ(permissions & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_F(HistoryTest, ANewStorageRemovesTheTemporariesOfInterruptedSaves) {
    writeFile("[]");
    // The name has to follow the pattern of a save's temporary file: a dot, the name of the
    // history file, ".tmp-" and a suffix.
    const auto stale =
        historyFile().parent_path() / ("." + historyFile().filename().string() + ".tmp-a1B2c3");
    // The unnamed stream is closed at the end of the statement, so the text is in the file before
    // the next storage is constructed.
    std::ofstream(stale) << "[{";
    // The constructor does the removal: nothing is called on this storage before the check.
    SharedStorage again(defaults, dir / "support", notifications, clock, log);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(fileText(), "[]");
}

// Operations differ when there is no file: updating an unknown clip creates none, clearing throws,
// and deleting an unknown clip leads to a file with an empty list.
TEST_F(HistoryTest, WithoutAFile) {
    EXPECT_TRUE(storage.loadHistory().empty());
    storage.updateHistoryEntry(clip("a", 1));
    EXPECT_FALSE(std::filesystem::exists(historyFile()));
    EXPECT_THROW(storage.clearHistory(), StorageError);

    storage.deleteHistoryEntry(Uuid::random());
    storage.flushHistory();
    EXPECT_EQ(fileText(), "[]");
    // Removes the "[]" just written, so that the add below also starts without a file.
    std::filesystem::remove(historyFile());

    const TranscriptionEntry first = clip("a/b \"quoted\"", 700000000.5);
    storage.addHistoryEntry(first);
    storage.flushHistory();
    // Pins the exact bytes: an upper-case id, a fixed order of keys, no spaces, and slashes
    // written as \/. Another order or escaping would still be valid JSON but fails here.
    EXPECT_EQ(fileText(),
              R"([{"id":")" + first.id.upper() +
                  R"(","rawText":"a\/b \"quoted\"","formattedText":"a\/b \"quoted\".","formatId":"text",)"
                  R"("formatName":"Text","hostApp":"com.example.Editor","timestamp":700000000.5}])");
    EXPECT_EQ(storage.loadHistory(), std::vector{first});
    // The file must be exactly 0600, readable and writable by its owner alone.
    EXPECT_EQ(std::filesystem::status(historyFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    storage.clearHistory();
    EXPECT_FALSE(std::filesystem::exists(historyFile()));
}

TEST_F(HistoryTest, AddKeepsNewestFirstAndAtMostAThousand) {
    std::vector<TranscriptionEntry> stored;
    // The timestamps fall from 1000 to 1, so the stored list already has the newest clip first.
    for (int i = 0; i < 1000; ++i) stored.push_back(clip("old " + std::to_string(i), 1000 - i));
    writeFile(*TranscriptionEntry::encodeList(stored));

    const TranscriptionEntry added = clip("new", 5000);
    storage.addHistoryEntry(added);
    const std::vector<TranscriptionEntry> history = storage.loadHistory();
    ASSERT_EQ(history.size(), 1000u);
    EXPECT_EQ(history.front(), added);
    EXPECT_EQ(history[1], stored[0]);
    // The add makes 1001 clips, one over the limit, and the last one goes: stored[999], with
    // timestamp 1. That leaves stored[998] at the end.
    EXPECT_EQ(history.back(), stored[998]);
}

// A change reaches the file a moment later; whoever waits for the saves, and the storage's end,
// do not wait for that moment.
TEST_F(HistoryTest, AChangeIsSavedLaterButAtOnceForAFlushAClearingAndTheEnd) {
    // A folder of its own keeps the fixture's storage away from this file.
    const std::filesystem::path file =
        dir / "later" / "Parlendo" / std::string(SharedStorage::kHistoryFileName);
    // Reads the file directly, since loadHistory also shows changes that are not saved yet. No
    // file counts as no clips.
    const auto savedTexts = [&] {
        const std::optional<std::string> text = fs::readFile(file);
        return text ? textsOf(TranscriptionEntry::decodeList(*text, clock.now()))
                    : std::vector<std::string>{};
    };
    // With a delay of one hour, a save seen during the test cannot come from the timer. It has to
    // come from the flush, the clearing or the destructor. The pointer lets the test choose when
    // the storage ends.
    const auto later = [&] {
        return std::make_unique<SharedStorage>(defaults, dir / "later", notifications, clock, log, nullptr,
                                               std::chrono::hours(1));
    };
    auto saving = later();
    saving->addHistoryEntry(clip("first", 1));
    EXPECT_EQ(textsOf(saving->loadHistory()), std::vector<std::string>{"first"});
    // The list already has the clip while the file does not exist yet.
    EXPECT_EQ(savedTexts(), std::vector<std::string>{});
    saving->flushHistory();
    EXPECT_EQ(savedTexts(), std::vector<std::string>{"first"});

    saving->addHistoryEntry(clip("second", 2));
    // The destructor has to write the waiting change before it returns, because the file is read
    // straight afterwards.
    saving.reset();
    EXPECT_EQ(savedTexts(), (std::vector<std::string>{"second", "first"}));

    saving = later();
    saving->addHistoryEntry(clip("third", 3));
    // Clearing drops the waiting add together with the file. If "third" stayed pending, a later
    // save would bring the file back.
    saving->clearHistory();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(saving->loadHistory().size(), 0u);
}

TEST_F(HistoryTest, DeleteAndUpdateWorkById) {
    const TranscriptionEntry a = clip("a", 3), b = clip("b", 2), c = clip("c", 1);
    // Each add goes to the front, so adding c, b, a gives the list a, b, c.
    for (const auto& entry : {c, b, a}) storage.addHistoryEntry(entry);
    TranscriptionEntry changed = b;
    changed.formattedText = "B!";
    changed.formatName = std::nullopt;
    storage.updateHistoryEntry(changed);
    storage.deleteHistoryEntry(a.id);
    EXPECT_EQ(storage.loadHistory(), (std::vector{changed, c}));
    storage.flushHistory();
    EXPECT_EQ(TranscriptionEntry::decodeList(fileText(), clock.now()), (std::vector{changed, c}));
    // Looks for the end of b's old record, told apart from c's by timestamp 2. Finding none shows
    // that the cleared format name was not saved as "Text".
    EXPECT_EQ(fileText().find("formatName\":\"Text\",\"hostApp\":\"com.example.Editor\",\"timestamp\":2"),
              std::string::npos);
}

// Damaged or missing fields of a clip fall back to defaults one by one, and the clip stays in the
// list. This differs from a list element that is no object, which makes the whole file
// undecodable.
TEST_F(HistoryTest, ReadsOlderClipsTolerantly) {
    // The first clip has only the old keys, the second has old and new ones together, the third
    // has wrong types and no timestamp, and the fourth has its own format name and no id.
    writeFile(R"([
        {"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","rawText":"r","rewrittenText":"legacy","tone":"professional","timestamp":10},
        {"id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4e","formattedText":"new","rewrittenText":"old","formatId":"Formal","tone":"pro","timestamp":11.5},
        {"id":"not-a-uuid","rawText":5,"formattedText":null,"formatName":null,"hostApp":"app"},
        {"formatId":"Casual","tone":"pro","formatName":"Mine","timestamp":"yesterday"}
    ])");
    const auto first = storage.loadHistory();
    ASSERT_EQ(first.size(), 4u);
    // The old rewrittenText is used only when formattedText is absent: the second clip has both
    // and keeps "new".
    EXPECT_EQ(first[0].formattedText, "legacy");
    // Without a formatId the old tone decides, and "professional" becomes "email". The second clip
    // has both keys, and there formatId wins over tone.
    EXPECT_EQ(first[0].formatId, "email");
    EXPECT_EQ(first[0].timestamp, Date{10});
    EXPECT_EQ(first[1].id.upper(), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E");
    EXPECT_EQ(first[1].formattedText, "new");
    EXPECT_EQ(first[1].formatId, "formal");
    // A number where text is expected reads as empty text, and so does null for formattedText.
    EXPECT_EQ(first[2].rawText, "");
    EXPECT_EQ(first[2].formattedText, "");
    EXPECT_EQ(first[2].formatId, "text");
    EXPECT_FALSE(first[2].formatName.has_value());
    EXPECT_EQ(first[2].hostApp, "app");
    // A clip without a timestamp gets the time of the clock.
    EXPECT_EQ(first[2].timestamp, clock.now());
    // The clip with a formatName keeps "Casual" as written, while "Formal" in the second clip,
    // which has no name, came out as "formal".
    EXPECT_EQ(first[3].formatId, "Casual");
    EXPECT_EQ(first[3].formatName, "Mine");

    // Such a clip keeps the id it was read with while the list is held, so it can be deleted by it;
    // the save writes the current keys only.
    EXPECT_EQ(storage.loadHistory()[2].id, first[2].id);
    storage.deleteHistoryEntry(first[2].id);
    storage.flushHistory();
    // The deleted clip was the third. The two empty texts belong to the second and fourth clips,
    // which have no rawText.
    EXPECT_EQ(textsOf(TranscriptionEntry::decodeList(fileText(), clock.now())),
              (std::vector<std::string>{"r", "", ""}));
    EXPECT_EQ(fileText().find("rewrittenText"), std::string::npos);
    EXPECT_EQ(fileText().find("tone"), std::string::npos);
}

// The list is read once; what another program does to the file is seen at the next operation.
TEST_F(HistoryTest, AChangeToTheFileFromOutsideIsSeen) {
    // The flush leaves nothing pending, so the outside write below replaces the list completely
    // instead of being combined with a waiting change.
    storage.addHistoryEntry(clip("mine", 1));
    storage.flushHistory();
    const TranscriptionEntry theirs = clip("theirs", 2);
    writeFile(*TranscriptionEntry::encodeList(std::vector{theirs}));
    EXPECT_EQ(storage.loadHistory(), std::vector{theirs});

    std::filesystem::remove(historyFile());
    EXPECT_TRUE(storage.loadHistory().empty());
    storage.addHistoryEntry(clip("after", 3));
    storage.flushHistory();
    // Only the new clip is saved: clips that were in memory before the file was removed must not
    // come back.
    EXPECT_EQ(textsOf(TranscriptionEntry::decodeList(fileText(), clock.now())),
              std::vector<std::string>{"after"});
}

// A process killed at any moment of its saves leaves a whole file holding every clip saved before.
TEST_F(HistoryTest, AProcessKilledWhileSavingLosesNoSavedClip) {
    // The child sends one byte for each finished save and the parent counts them. The parent
    // closes its own write end, so if the child dies early, read returns 0 and the count ends
    // instead of blocking.
    int saves[2];
    ASSERT_EQ(::pipe(saves), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(saves[0]);
        // Only the thread that calls fork exists in the child, so the child builds its own storage
        // afterwards instead of using the fixture's.
        SharedStorage writer(defaults, dir / "support", notifications, clock, log);
        for (int i = 0;; ++i) {
            // Each clip adds at least 2000 characters, so the file grows with every save and
            // writing it takes longer.
            writer.addHistoryEntry(clip(std::string(2000, 'x') + std::to_string(i), i));
            writer.flushHistory();
            // The byte is sent only after flushHistory has returned, so each byte the parent reads
            // stands for a clip that must already be in the file.
            const char saved = 1;
            // _exit ends the child without running destructors or returning into the test runner,
            // which would otherwise go on in two processes.
            if (::write(saves[1], &saved, 1) != 1) ::_exit(1);
        }
    }
    ::close(saves[1]);
    // Well below the limit of a thousand clips, so none is dropped for age and the size of the
    // list can be compared with the count.
    constexpr int kSaved = 40;
    char saved = 0;
    int count = 0;
    while (count < kSaved && ::read(saves[0], &saved, 1) == 1) ++count;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(saves[0]);
    ASSERT_EQ(count, kSaved);
    // The child may finish more saves between the last byte read and the kill, so the list can be
    // longer than the count.
    EXPECT_GE(TranscriptionEntry::decodeList(fileText(), clock.now()).size(),
              static_cast<std::size_t>(kSaved));
}

// Operations that need the old list throw and leave the damaged file as it is. An add can go on
// without that list, so it moves the file aside and starts a new one.
TEST_F(HistoryTest, AnUndecodableFileIsMovedAsideByTheNextAddOnly) {
    // The number 42 is no clip and spoils the whole list, although the element before it is an
    // object.
    const std::string damaged = R"([{"id":"x","rawText":"keep me"}, 42])";
    writeFile(damaged);
    EXPECT_THROW(storage.loadHistory(), DecodingError);
    EXPECT_THROW(storage.deleteHistoryEntry(Uuid::random()), DecodingError);
    EXPECT_THROW(storage.updateHistoryEntry(clip("a", 1)), DecodingError);
    EXPECT_THROW(storage.mergeAccountHistory(), DecodingError);
    EXPECT_EQ(fileText(), damaged);

    // The clock gives the suffix of the moved file, so it is set to a known time before the add.
    clock.setNow(Date::fromUnix(1735732800));  // 2025-01-01T12:00:00Z
    const TranscriptionEntry added = clip("after", 2);
    storage.addHistoryEntry(added);
    EXPECT_EQ(storage.loadHistory(), std::vector{added});
    const auto aside = historyFile().parent_path() / "transcription_history.json.corrupt-20250101T120000Z";
    // The moved file keeps the damaged text byte for byte, so the clip in it can still be
    // recovered by hand.
    EXPECT_EQ(fs::readFile(aside), damaged);

    log.flush();
    const auto entries = log.recentEntries(10);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front().event, "storage.history.movedAside");
    EXPECT_EQ(entries.front().level, PipelineLogLevel::warning);
}

// A full disk keeps every change in memory, tells once, and saves them all once there is room:
// after a few seconds by itself, with nothing asked of the storage.
TEST_F(HistoryTest, AFailedSaveKeepsTheChangesAndSavesThemOnceItCan) {
    const TranscriptionEntry kept = clip("kept", 1), doomed = clip("doomed", 0.5);
    storage.addHistoryEntry(doomed);
    storage.addHistoryEntry(kept);
    storage.flushHistory();
    const std::string before = fileText();

    // The zero is the delay before a save, which other tests set to an hour, so a save is tried as
    // soon as there is a change.
    SharedStorage retrying(defaults, dir / "support", notifications, clock, log, nullptr,
                           std::chrono::milliseconds(0), std::chrono::milliseconds(1));
    // Guards statuses, which the observer fills while this thread waits for it on the condition
    // variable.
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::optional<std::string>> statuses;
    const auto token = notifications.addObserver(std::string(SharedStorage::kHistorySaveStatusDidChange),
                                                 inlineExecutor, [&] {
                                                     std::lock_guard lock(mutex);
                                                     // Reads the problem inside the callback, so each
                                                     // notification is recorded with the status that held
                                                     // at that moment.
                                                     statuses.push_back(retrying.historySaveProblem());
                                                     told.notify_all();
                                                 });
    TranscriptionEntry edited = kept;
    edited.formattedText = "Kept, edited.";
    {
        // The limit leaves room for ten bytes more than the present file. The list with a clip of
        // 200 characters cannot fit, so saves fail until the block ends and the limit goes.
        FileSizeLimit limit(before.size() + 10);
        // A full disk makes the add return false instead of throwing, yet the clip is in the list,
        // as the checks below show.
        EXPECT_FALSE(retrying.addHistoryEntry(clip(std::string(200, 'x'), 2)));
        retrying.deleteHistoryEntry(doomed.id);
        retrying.updateHistoryEntry(edited);
        // The flush must come back even though the save fails; waiting for a successful one would
        // hang here, as the limit is still in force.
        retrying.flushHistory();
        // The failed save leaves the old file whole, since the new content never takes its place.
        EXPECT_EQ(fileText(), before);
        EXPECT_EQ(textsOf(retrying.loadHistory()), (std::vector<std::string>{std::string(200, 'x'), "kept"}));
        EXPECT_EQ(retrying.loadHistory()[1], edited);
        EXPECT_EQ(retrying.historySaveProblem(), "The clip history cannot be saved: the disk is full.");
    }
    std::unique_lock lock(mutex);
    // Nothing is asked of the storage between the end of the limit and this wait, so the second
    // notification comes from a retry of its own. The minute is only an upper bound for a slow
    // machine.
    ASSERT_TRUE(told.wait_for(lock, std::chrono::minutes(1), [&] { return statuses.size() >= 2; }));
    // Three changes and a flush failed, but the problem is reported once; the empty status then
    // tells that it is over.
    EXPECT_EQ(statuses, (std::vector<std::optional<std::string>>{
                            "The clip history cannot be saved: the disk is full.", std::nullopt}));
    // The callback takes this mutex too, so it is released before the observer is removed. The
    // observer has to go because it refers to local variables.
    lock.unlock();
    notifications.removeObserver(token);
    // The retry saved the add, the edit and the deletion together: "doomed" is gone from the file
    // as well.
    EXPECT_EQ(TranscriptionEntry::decodeList(fileText(), clock.now()),
              (std::vector{retrying.loadHistory()[0], edited}));
    // Failed saves must clean up after themselves, or each retry on a full disk would leave
    // another partial file.
    for (const auto& item : std::filesystem::directory_iterator(historyFile().parent_path())) {
        EXPECT_EQ(item.path().filename().string().find(".tmp"), std::string::npos) << item.path();
    }
    log.flush();
    bool logged = false;
    for (const auto& entry : log.recentEntries(20)) logged |= entry.event == "storage.history.saveFailed";
    EXPECT_TRUE(logged);

    TranscriptionEntry invalid = clip("bad", 3);
    // These bytes are not valid UTF-8, so the clip can never be written as JSON. Unlike a full
    // disk, this is refused at once with an exception.
    invalid.rawText = "\xff\xfe";
    EXPECT_THROW(retrying.addHistoryEntry(invalid), StorageError);
}

// Each change is on the disk when its operation returns, long before the save: a process killed the
// moment after loses none, and the next start puts them on the file.
TEST_F(HistoryTest, AProcessKilledTheMomentAfterAChangeKeepsIt) {
    const TranscriptionEntry a = clip("a", 1), b = clip("b", 2), c = clip("c", 3);
    TranscriptionEntry edited = b;
    edited.formattedText = "B, edited.";
    writeFile(*TranscriptionEntry::encodeList(std::vector{a}));
    int changed[2];
    ASSERT_EQ(::pipe(changed), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(changed[0]);
        // The hour keeps the timer out, so what survives the kill cannot come from an ordinary
        // save.
        SharedStorage writer(defaults, dir / "support", notifications, clock, log, nullptr,
                             std::chrono::hours(1));
        writer.addHistoryEntry(b);
        writer.addHistoryEntry(c);
        writer.deleteHistoryEntry(a.id);
        writer.updateHistoryEntry(edited);
        // Sent after all four operations have returned. The child then pauses, so its storage is
        // still alive, with no destructor run, when the kill comes.
        const char done = 1;
        if (::write(changed[1], &done, 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(changed[1]);
    char done = 0;
    const bool told = ::read(changed[0], &done, 1) == 1;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(changed[0]);
    // Checked only after the child has been killed and collected, so a failure here leaves no
    // process behind.
    ASSERT_TRUE(told);
    // The history file still holds the old list, which shows that the changes were kept somewhere
    // else: in the journal.
    EXPECT_EQ(TranscriptionEntry::decodeList(fileText(), clock.now()), std::vector{a});

    SharedStorage next(defaults, dir / "support", notifications, clock, log);
    // Add b, add c, delete a and edit b, applied in that order to the file's list, give c and the
    // edited b.
    EXPECT_EQ(next.loadHistory(), (std::vector{c, edited}));
    next.flushHistory();
    EXPECT_EQ(TranscriptionEntry::decodeList(fileText(), clock.now()), (std::vector{c, edited}));
    // Once the changes are in the history file the journal has to go.
    EXPECT_FALSE(
        std::filesystem::exists(historyFile().parent_path() / SharedStorage::kHistoryJournalFileName));
}

// A save puts the changes on the file as it is then: an edit made from outside while they waited
// is kept, whoever made it.
TEST_F(HistoryTest, AnOutsideEditMadeWhileAChangeWaitsIsKept) {
    // The long delay keeps "mine" waiting while the file is changed from outside.
    SharedStorage waiting(defaults, dir / "support", notifications, clock, log, nullptr,
                          std::chrono::hours(1));
    const TranscriptionEntry first = clip("first", 1), theirs = clip("theirs", 2), mine = clip("mine", 3);
    waiting.addHistoryEntry(first);
    waiting.flushHistory();
    waiting.addHistoryEntry(mine);
    writeFile(*TranscriptionEntry::encodeList(std::vector{theirs, first}));
    waiting.flushHistory();
    // The waiting add is applied to the file's present list, so "mine" goes in front of both
    // clips. Writing the list held in memory instead would lose "theirs".
    EXPECT_EQ(TranscriptionEntry::decodeList(fileText(), clock.now()), (std::vector{mine, theirs, first}));
    EXPECT_EQ(waiting.loadHistory(), (std::vector{mine, theirs, first}));
}

// Each add reads, changes and stores the same list, so two that overlap without a lock could
// overwrite each other. Eight threads with ten clips each must give 80, far below the limit.
TEST_F(HistoryTest, ConcurrentAddsLoseNoClip) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 10; ++i) storage.addHistoryEntry(clip(std::to_string(t * 10 + i), 1));
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(storage.loadHistory().size(), 80u);
}

// With no folder there is nothing to read, so reads give an empty list; a write has nowhere to
// keep the clip and must say so by throwing.
TEST_F(HistoryTest, WithoutApplicationSupportReadsAreEmptyAndWritesThrow) {
    SharedStorage homeless(defaults, std::nullopt, notifications, clock, log);
    EXPECT_FALSE(homeless.historyFileURL().has_value());
    EXPECT_TRUE(homeless.loadHistory().empty());
    EXPECT_TRUE(homeless.mergeAccountHistory().empty());
    EXPECT_THROW(homeless.addHistoryEntry(clip("a", 1)), StorageError);
    EXPECT_THROW(homeless.clearHistory(), StorageError);
}

// The result is sorted by timestamp with the newest first, and equal timestamps are ordered by id
// with the higher first: 30, 20 (high), 20 (low), 10.
TEST_F(HistoryTest, MergeAddsTheAccountsClipsOnceInHistoryOrder) {
    const Uuid shared = Uuid::random();
    const std::string low = "00000000-0000-4000-8000-000000000001";
    const std::string high = "00000000-0000-4000-8000-000000000002";
    storage.addHistoryEntry(clip("local old", 10));
    storage.addHistoryEntry(clip("local shared", 30, shared));
    signIn("user_1");
    // The shared clip has timestamp 40 here and 30 locally, and the local one wins. The id low
    // comes twice, and the first one counts; had the second been taken, its timestamp 50 would put
    // it at the front.
    cacheAccountHistory("user_1",
                        {accountClip(shared.upper(), "account shared", 40), accountClip(low, "tie low", 20),
                         accountClip(high, "tie high", 20), accountClip(low, "duplicate", 50)});
    const auto merged = storage.mergeAccountHistory();
    EXPECT_EQ(textsOf(merged),
              (std::vector<std::string>{"local shared", "tie high", "tie low", "local old"}));
    EXPECT_EQ(merged[1].formatId, "Professional");  // not mapped
    // The merged list is only returned: the account's clips do not enter the local history.
    EXPECT_EQ(textsOf(storage.loadHistory()), (std::vector<std::string>{"local shared", "local old"}));

    // Nothing is cached for this user, so the clips of user_1 must no longer appear.
    signIn("user_2");
    EXPECT_EQ(textsOf(storage.mergeAccountHistory()),
              (std::vector<std::string>{"local shared", "local old"}));
}

TEST_F(HistoryTest, MergeWithoutLocalClipsReturnsTheAccountListAsIs) {
    std::vector<AccountHistoryEntrySnapshot> account;
    // The timestamps rise with the index, the opposite of history order, so sorting would not
    // leave "0" at the front. There is one clip more than the limit, and the last, "1000", is cut.
    for (int i = 0; i < 1001; ++i)
        account.push_back(accountClip("id-" + std::to_string(i), std::to_string(i), i));
    signIn("user_1");
    cacheAccountHistory("user_1", account);
    const auto merged = storage.mergeAccountHistory();
    // In the account's order, unsorted; the cache keeps only as many as the clip list can show.
    ASSERT_EQ(merged.size(), SharedStorage::kHistoryLimit);
    EXPECT_EQ(merged.front().rawText, "0");
    EXPECT_EQ(merged.back().rawText, "999");
}

}  // namespace
}  // namespace parlendo
