// The history file, its journal and the upload queue's file damaged, replaced or cut short from
// outside, and a process killed between the writes of one clip.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "storage/StorageFixture.h"

namespace parlendo {
namespace {

class HistoryDamageTest : public StorageTest {
  protected:
    std::filesystem::path container() const { return dir / "support" / "Parlendo"; }
    std::filesystem::path historyFile() const { return container() / SharedStorage::kHistoryFileName; }
    std::filesystem::path journalFile() const { return container() / SharedStorage::kHistoryJournalFileName; }
    std::filesystem::path queueFile() const { return container() / SharedStorage::kUploadQueueFileName; }
    std::vector<TranscriptionEntry> onDisk() const {
        return TranscriptionEntry::decodeList(fs::readFile(historyFile()).value_or("[]"), clock.now());
    }
    std::vector<std::filesystem::path> copiesAside(const std::filesystem::path& file) const {
        std::vector<std::filesystem::path> copies;
        for (const auto& item : std::filesystem::directory_iterator(file.parent_path())) {
            if (item.path().filename().string().starts_with(file.filename().string() + ".corrupt-"))
                copies.push_back(item.path());
        }
        return copies;
    }
    std::vector<HistoryChange> journalChanges() const {
        return HistoryJournal(journalFile()).read(clock.now()).changes;
    }
};

// Garbage put in place of the file, before an add or while its save waits: the new file holds every
// clip the storage held, the damaged one is kept aside (the three newest copies of it), and the user
// is told once where.
TEST_F(HistoryDamageTest, ADamagedFileCostsNoClip) {
    SharedStorage waiting(defaults, dir / "support", notifications, clock, log, nullptr, std::chrono::hours(1));
    std::vector<TranscriptionEntry> held;
    for (int i = 0; i < 12; ++i) {
        held.insert(held.begin(), clip("clip " + std::to_string(i), i));
        waiting.addHistoryEntry(held.front());
    }
    waiting.flushHistory();
    ASSERT_EQ(onDisk(), held);

    const std::string garbage = "\x01 not a history";
    fs::writeAtomically(historyFile(), garbage);
    held.insert(held.begin(), clip("after the damage", 100));
    EXPECT_TRUE(waiting.addHistoryEntry(held.front()));
    EXPECT_EQ(waiting.loadHistory(), held);
    waiting.flushHistory();
    EXPECT_EQ(onDisk(), held);
    const std::optional<std::filesystem::path> told = waiting.takeHistoryDamagedCopy();
    ASSERT_TRUE(told);
    EXPECT_EQ(fs::readFile(*told), garbage);
    EXPECT_FALSE(waiting.takeHistoryDamagedCopy());

    // Damaged again and again, also between an add and its save.
    for (int round = 0; round < 5; ++round) {
        clock.advance(1);
        fs::writeAtomically(historyFile(), garbage + std::to_string(round));
        held.insert(held.begin(), clip("round " + std::to_string(round), 200 + round));
        EXPECT_TRUE(waiting.addHistoryEntry(held.front()));
        fs::writeAtomically(historyFile(), garbage + std::to_string(round));
        waiting.flushHistory();
        EXPECT_EQ(onDisk(), held);
    }
    const std::vector<std::filesystem::path> copies = copiesAside(historyFile());
    EXPECT_EQ(copies.size(), SharedStorage::kDamagedHistoryCopiesKept);
    for (const auto& copy : copies) EXPECT_NE(fs::readFile(copy), garbage) << "the oldest copies go first";
}

// The journal line of a clip and the upload queue's record are two writes. A process killed by the
// second one (here by the file-size limit's signal) keeps the clip, and the next start queues its
// upload.
TEST_F(HistoryDamageTest, AProcessKilledBetweenAClipAndItsUploadKeepsBoth) {
    // A queue file already past the limit, so that its next append is what kills.
    constexpr rlim_t kLimit = 64 * 1024;
    std::vector<PendingAccountHistoryMutation> queued;
    for (int i = 0; queued.size() * 50 < kLimit; ++i) {
        queued.push_back({.id = Uuid::random().lower(),
                          .kind = PendingAccountHistoryMutation::Kind::remove,
                          .entry = std::nullopt,
                          .queuedAt = Date{double(i)}});
    }
    storage.savePendingHistoryMutations(queued);
    ASSERT_GT(std::filesystem::file_size(queueFile()), kLimit);

    const TranscriptionEntry added = clip("dictated", 1);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kLimit;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        SharedStorage writer(defaults, dir / "support", notifications, clock, log, nullptr, std::chrono::hours(1));
        writer.loadPendingHistoryMutations();  // read: the add itself writes to it
        writer.addHistoryEntry(added, true);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;

    SharedStorage next(defaults, dir / "support", notifications, clock, log);
    EXPECT_EQ(next.loadHistory(), std::vector{added});
    const auto upload = next.pendingHistoryMutation(added.id.lower());
    ASSERT_TRUE(upload);
    ASSERT_TRUE(upload->second.entry);
    EXPECT_EQ(upload->second.entry->rawText, "dictated");
    EXPECT_EQ(next.loadPendingHistoryMutations().size(), queued.size() + 1);
}

// A clip added and then deleted before the process ended has no upload to queue again; one whose
// upload is queued already is not queued twice.
TEST_F(HistoryDamageTest, AJournalQueuesOnlyTheUploadsTheQueueLacks) {
    const TranscriptionEntry kept = clip("kept", 1), deleted = clip("deleted", 2), queued = clip("queued", 3);
    {
        const auto line = [](HistoryChange change) { return *change.line(); };
        std::ofstream(journalFile()) << line({.kind = HistoryChange::Kind::add, .entry = kept, .upload = true})
                                     << line({.kind = HistoryChange::Kind::add, .entry = deleted, .upload = true})
                                     << line(HistoryChange::removal(deleted.id))
                                     << line({.kind = HistoryChange::Kind::add, .entry = queued, .upload = true});
    }
    storage.enqueueHistoryUpsert(queued);
    const std::size_t before = storage.loadPendingHistoryMutations().size();
    SharedStorage next(defaults, dir / "support", notifications, clock, log);
    std::vector<std::string> ids;
    for (const auto& mutation : next.loadPendingHistoryMutations()) ids.push_back(mutation.id);
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(ids, (std::vector<std::string>{queued.id.lower(), kept.id.lower()}));
}

// A last journal line cut short by a crash is cut off, so that the change appended after it reads
// back; read-only, the append starts a line of its own.
TEST_F(HistoryDamageTest, AChangeAppendedAfterATornJournalLineIsReadBack) {
    const TranscriptionEntry first = clip("first", 1), second = clip("second", 2);
    const std::string firstLine = *HistoryChange{.kind = HistoryChange::Kind::add, .entry = first}.line();
    std::ofstream(journalFile()) << firstLine << R"({"add":{"id":"7C)";
    SharedStorage waiting(defaults, dir / "support", notifications, clock, log, nullptr, std::chrono::hours(1));
    waiting.addHistoryEntry(second);
    ASSERT_EQ(journalChanges().size(), 2u);
    EXPECT_EQ(journalChanges()[1].entry, second);

    std::ofstream(journalFile(), std::ios::app) << "{\"add\":";
    fs::appendToFile(journalFile(), firstLine);
    EXPECT_EQ(fs::readFile(journalFile())->substr(fs::readFile(journalFile())->size() - firstLine.size() - 1),
              "\n" + firstLine);
}

// Lines that do not decode, or are too long to be a clip, are skipped and the journal kept aside with
// them; the changes that decode are applied and stay in the journal until saved.
TEST_F(HistoryDamageTest, AJournalWithUndecodableLinesIsKeptAside) {
    const TranscriptionEntry a = clip("a", 1), b = clip("b", 2);
    const std::string text = *HistoryChange{.kind = HistoryChange::Kind::add, .entry = a}.line() + "not json\n" +
                             *HistoryChange{.kind = HistoryChange::Kind::add, .entry = b}.line();
    std::ofstream(journalFile()) << text;
    SharedStorage next(defaults, dir / "support", notifications, clock, log, nullptr, std::chrono::hours(1));
    EXPECT_EQ(next.loadHistory(), (std::vector{b, a}));
    const std::vector<std::filesystem::path> copies = copiesAside(journalFile());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(fs::readFile(copies[0]), text);
    EXPECT_EQ(journalChanges().size(), 2u);
}

// A FIFO or a symbolic link in place of the journal or the queue's file is moved aside: nothing
// waits for the FIFO's other end, and nothing is written through the link.
TEST_F(HistoryDamageTest, AFifoOrALinkInPlaceOfTheJournalOrTheQueueIsMovedAside) {
    const std::filesystem::path outside = dir / "elsewhere.txt";
    std::ofstream(outside) << "not ours\n";
    ASSERT_EQ(::mkfifo(journalFile().c_str(), 0600), 0);
    std::filesystem::create_symlink(outside, queueFile());

    SharedStorage next(defaults, dir / "support", notifications, clock, log);
    const TranscriptionEntry added = clip("added", 1);
    EXPECT_TRUE(next.addHistoryEntry(added, true));
    EXPECT_EQ(next.loadHistory(), std::vector{added});
    EXPECT_TRUE(next.pendingHistoryMutation(added.id.lower()));
    EXPECT_EQ(fs::readFile(outside), "not ours\n");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(journalFile())));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(queueFile())));
    EXPECT_EQ(copiesAside(journalFile()).size(), 1u);
    EXPECT_EQ(copiesAside(queueFile()).size(), 1u);
}

}  // namespace
}  // namespace parlendo
