/*
 * Drives a queue of pending changes that is kept as one line of text per record, and judges it
 * mostly by opening a second queue on the same path and comparing what that one reads. Each test
 * works in its own temporary folder: it changes a queue, checks the returned result and the order
 * in memory, then looks at the file. Between them the tests cover adding, removing and replacing,
 * the shrinking of the file, damaged records met on opening, and writes that fail and are made up
 * for later.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "storage/PendingHistoryQueue.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

using Kind = PendingAccountHistoryMutation::Kind;

// Leaves the entry empty even for an upsert, so in these tests a change is told apart by its id,
// kind and time.
PendingAccountHistoryMutation change(std::string id, double queuedAt, Kind kind = Kind::remove) {
    return {.id = std::move(id), .kind = kind, .entry = std::nullopt, .queuedAt = Date{queuedAt}};
}

std::vector<std::string> ids(const std::vector<PendingAccountHistoryMutation>& queue) {
    std::vector<std::string> result;
    for (const PendingAccountHistoryMutation& mutation : queue) result.push_back(mutation.id);
    return result;
}

// Counts newlines, so a last record cut off before its newline is not counted, and a file that
// cannot be read counts as 0.
std::size_t lines(const std::filesystem::path& file) {
    const std::string text = fs::readFile(file).value_or("");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class PendingHistoryQueueTest : public ::testing::Test {
  protected:
    TemporaryDirectory dir;
    std::filesystem::path file = dir / "Parlendo" / "queue.jsonl";
    // What a start after the program was killed would find.
    std::vector<PendingAccountHistoryMutation> onDisk() const {
        // Opens a second queue while the first may still be alive, so the result comes from the
        // file and not from the first queue's memory.
        return PendingHistoryQueue(file, Date{0}).all();
    }
};

TEST_F(PendingHistoryQueueTest, EveryChangeIsInTheFileWhenTheCallReturnsAndOnlyTheMatchingOneLeaves) {
    PendingHistoryQueue queue(file, Date{0});
    ASSERT_TRUE(queue.add({change("a", 1), change("b", 1), change("c", 1)}));
    EXPECT_EQ(ids(onDisk()), (std::vector<std::string>{"a", "b", "c"}));
    // Queued again while the first was being sent: the newer change stays, at the end.
    ASSERT_TRUE(queue.add({change("a", 2, Kind::upsert)}));
    // By now the queued a has time 2, so a at time 1 matches nothing. Of the two changes asked for
    // only b goes, hence a count of 1, with c ahead of the requeued a.
    EXPECT_EQ(queue.remove({change("a", 1), change("b", 1)}), 1u);
    EXPECT_EQ(onDisk(),
              (std::vector<PendingAccountHistoryMutation>{change("c", 1), change("a", 2, Kind::upsert)}));
    EXPECT_EQ(queue.all(), onDisk());

    // Walked in place: a change queued again gets a later number.
    const auto first = queue.next(0, queue.lastSequence());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->second.id, "c");
    // The first argument is the number to go on from and is itself passed over: 0 leads to c, c's
    // number leads to a, and the last number leads to nothing.
    EXPECT_EQ(queue.next(first->first, queue.lastSequence())->second.id, "a");
    EXPECT_EQ(queue.find("a")->first, queue.lastSequence());
    EXPECT_FALSE(queue.next(queue.lastSequence(), queue.lastSequence()));

    ASSERT_TRUE(queue.replaceAll({change("d", 3)}));
    EXPECT_EQ(ids(onDisk()), std::vector<std::string>{"d"});
    // A single line shows that replacing rewrites the file instead of appending to the earlier
    // records.
    EXPECT_EQ(lines(file), 1u);
}

TEST_F(PendingHistoryQueueTest, TheFileIsCompactedOnceMostOfItIsRemovedRecords) {
    PendingHistoryQueue queue(file, Date{0});
    std::vector<PendingAccountHistoryMutation> many;
    for (int i = 0; i < 3000; ++i) many.push_back(change(std::to_string(i), i));
    ASSERT_TRUE(queue.add(many));
    // One call per change, so that removals pile up as separate writes. Ids 0 to 2998 go and 2999,
    // the last one added, stays.
    for (int i = 0; i < 2999; ++i) queue.remove({many[i]});
    // Far fewer lines than the 3000 added and 2999 removed; the same queue.
    EXPECT_LT(lines(file), 2000u);
    EXPECT_EQ(onDisk(), std::vector<PendingAccountHistoryMutation>{many.back()});

    // Drained, after however few changes: nothing is left in the file, and what is queued next is
    // read back alone.
    ASSERT_TRUE(queue.add({change("later", 5000)}));
    EXPECT_EQ(queue.remove({many.back(), change("later", 5000)}), 2u);
    // The optional must hold an empty string, so the drained file still exists with a length of
    // zero.
    EXPECT_EQ(fs::readFile(file), std::string());
    ASSERT_TRUE(queue.add({change("again", 5001)}));
    EXPECT_EQ(onDisk(), std::vector<PendingAccountHistoryMutation>{change("again", 5001)});
    EXPECT_EQ(lines(file), 1u);
}

TEST_F(PendingHistoryQueueTest, AnUnreadableRecordKeepsTheFileAsideAndACutLastLineIsDropped) {
    std::filesystem::create_directories(file.parent_path());
    const std::string good = R"({"id":"a","kind":"delete","queuedAt":1})";
    // Two whole records around a damaged line that does end in a newline, then a record that stops
    // in mid-word without one. Just the damaged line counts as unreadable, which is why the report
    // below says 1 and not 2.
    const std::string text = good + "\n{damaged\n" + R"({"id":"b","kind":"delete","queuedAt":1})" + "\n" +
                             R"({"id":"c","kind":"del)";
    { std::ofstream(file) << text; }
    PendingHistoryQueue queue(file, Date::fromUnix(1735689600));
    EXPECT_EQ(ids(queue.all()), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(queue.openReport().unreadableRecords, 1u);
    ASSERT_TRUE(queue.openReport().movedAside);
    // The copy set aside holds the original text byte for byte, the cut tail included, so nothing
    // is lost when the queue goes on with a and b alone.
    EXPECT_EQ(fs::readFile(*queue.openReport().movedAside), text);
    EXPECT_EQ(ids(onDisk()), (std::vector<std::string>{"a", "b"}));

    // Only a cut last line: dropped without keeping anything aside.
    { std::ofstream(file, std::ios::app) << R"({"id":"c","kind":"del)"; }
    PendingHistoryQueue again(file, Date::fromUnix(1735689700));
    EXPECT_EQ(ids(again.all()), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(again.openReport().movedAside);
}

TEST_F(PendingHistoryQueueTest, AFailedWriteKeepsTheChangeAndWritesItWithTheNext) {
    std::filesystem::create_directories(dir / "blocked");
    { std::ofstream(dir / "blocked" / "Parlendo"); }  // a file where the folder belongs
    const std::filesystem::path blocked = dir / "blocked" / "Parlendo" / "queue.jsonl";
    {
        PendingHistoryQueue queue(blocked, Date{0});
        // The failure is reported, yet the change stays in memory; a caller that gets false need
        // not queue it again.
        EXPECT_FALSE(queue.add({change("a", 1)}));
        EXPECT_EQ(ids(queue.all()), std::vector<std::string>{"a"});
        std::filesystem::remove(dir / "blocked" / "Parlendo");
        // The test removes the obstacle but does not create the folder, so the queue has to do
        // that itself. This one call writes both a, left over from the failed attempt, and b, in
        // the order they were queued.
        EXPECT_TRUE(queue.add({change("b", 1)}));
        EXPECT_EQ(ids(PendingHistoryQueue(blocked, Date{0}).all()), (std::vector<std::string>{"a", "b"}));
    }
    // At close too.
    std::filesystem::remove_all(dir / "blocked" / "Parlendo");
    { std::ofstream(dir / "blocked" / "Parlendo"); }
    {
        PendingHistoryQueue queue(blocked, Date{0});
        EXPECT_FALSE(queue.add({change("c", 1)}));
        // No further call is made on the queue after this, so c can reach the file only when the
        // queue is destroyed at the end of the block.
        std::filesystem::remove(dir / "blocked" / "Parlendo");
    }
    // Just c is expected, because the folder holding a and b was deleted before this part began.
    EXPECT_EQ(ids(PendingHistoryQueue(blocked, Date{0}).all()), std::vector<std::string>{"c"});
}

}  // namespace
}  // namespace parlendo
