/*
 * Checks what comes back out of the log files: recentEntries() across files, exportJSONLines()
 * within a size limit, and the state after clearLogs(). Tests that plant their own files call
 * flush() first, since flushing even an empty buffer creates the folder that write() needs.
 * Reading flushes what is buffered, so entries logged just before a read are found without an
 * explicit flush. Lines that do not decode are skipped and leave their neighbours readable.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "PipelineLogFixture.h"
#include "diagnostics/PipelineLog.h"

namespace parlendo {
namespace {

using PipelineLogReadBackTest = PipelineLogFixture;

// One encoded line (with its line feed) of an entry at the given whole second.
std::string entryLine(const std::string& event, double second, const std::string& message = "") {
    PipelineLogEntry entry;
    // The id is random but its text has a fixed length, so lines whose events are equally long
    // have the same size. The tail test counts on that.
    entry.id = Uuid::random();
    entry.timestamp = Date{FakeClock::kInitialNow.secondsSinceReference + second};
    entry.source = "com.tessaro.parlendo";
    entry.category = "ui";
    entry.event = event;
    if (!message.empty()) entry.message = message;
    entry.file = "Parlendo/Test.cpp";
    entry.function = "test()";
    entry.line = 1;
    return *entry.encodeJson() + "\n";
}

std::vector<std::string> events(const std::vector<PipelineLogEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.event);
    return result;
}

// Files are read in order of modification time, and files written back to back could end up too
// close to tell apart, so the test sets clear distances.
void setModified(const std::filesystem::path& file, int secondsAgo) {
    std::filesystem::last_write_time(
        file, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

TEST_F(PipelineLogReadBackTest, ReadsEveryVisibleFileNewestFirst) {
    log->flush();
    write(logFile(), entryLine("c1", 2) + entryLine("c2", 2));
    write(rotated(logFile(), 1), entryLine("b1", 1) + entryLine("b2", 2));
    const auto other = logDirectory() / "other.txt";
    // Neither the .txt suffix nor the garbage and blank lines keep x from being found.
    write(other, "garbage\n" + entryLine("x", 0) + "\n\n");
    // At second 3 this would be the newest entry; its absence from the results shows that the dot
    // file is passed over.
    write(logDirectory() / ".hidden.jsonl", entryLine("h", 3));
    setModified(logFile(), 10);
    setModified(rotated(logFile(), 1), 20);
    setModified(other, 30);

    EXPECT_EQ(log->logFileURLs(), (std::vector{logFile(), rotated(logFile(), 1), other}));
    // Ties keep the reading order: the newer file's entries first, each file's in its own order.
    EXPECT_EQ(events(log->recentEntries(10)), (std::vector<std::string>{"c1", "c2", "b2", "b1", "x"}));
    EXPECT_EQ(events(log->recentEntries(2)), (std::vector<std::string>{"c1", "c2"}));
    EXPECT_TRUE(log->recentEntries(0).empty());
}

TEST_F(PipelineLogReadBackTest, ReadsOnlyTheLastMillionBytesOfEachFile) {
    log->flush();
    constexpr std::size_t kTail = PipelineLog::kReadBackTailBytes;
    const auto keptLines = [](const std::string& event, std::size_t count) {
        std::string lines;
        for (std::size_t i = 0; i < count; ++i) lines += entryLine(event, 0);
        return lines;
    };
    const std::size_t lineSize = entryLine("ab", 0).size();

    // A long first entry that the cut splits: its tail does not decode, the rest does.
    const std::size_t partialCount = (kTail - 2) / lineSize;
    // The kept lines fill at most kTail - 2 bytes and fall short of that by less than one line,
    // while the first entry is longer than two lines. The tail therefore starts inside the first
    // entry.
    write(logDirectory() / "partial",
          entryLine("lost", 0, std::string(lineSize, 'm')) + keptLines("pa", partialCount));

    // The tail starts with the second byte of the character before the body (é), or with the
    // second of two ASCII letters: either way only that cut line is lost.
    const std::size_t bodyCount = (kTail - 1) / lineSize - 1;
    // Comes to exactly kTail - 1 bytes, so one byte in front of it still falls into the tail. The
    // leading line feed ends that cut line, and the p's pad the file with a last line that does
    // not decode. bodyCount leaves a line's worth of room for the padding, which keeps the
    // unsigned subtraction from wrapping around.
    const auto bodyWith = [&](const std::string& event) {
        std::string text = "\n" + keptLines(event, bodyCount);
        return text + std::string(kTail - 1 - text.size() - 1, 'p') + "\n";
    };
    write(logDirectory() / "multibyte", entryLine("before", 0) + "\u00e9" + bodyWith("mb"));
    write(logDirectory() / "ascii", entryLine("before", 0) + "ab" + bodyWith("as"));

    std::map<std::string, std::size_t> counts;
    // The limit is far above the number of lines, so the tail size alone decides. Neither lost nor
    // before may turn up in the map.
    for (const auto& entry : log->recentEntries(1'000'000)) ++counts[entry.event];
    EXPECT_EQ(counts, (std::map<std::string, std::size_t>{
                          {"pa", partialCount}, {"mb", bodyCount}, {"as", bodyCount}}));
}

TEST_F(PipelineLogReadBackTest, ADamagedLineHidesOnlyItself) {
    log->flush();
    std::string invalidByte = entryLine("invalid", 0, "damaged");
    // The byte 0xff never occurs in UTF-8, so this line is damaged while its line feed stays
    // whole.
    invalidByte.replace(invalidByte.find("damaged"), 1, "\xff");
    const std::string cut = entryLine("cut", 0);
    // A write cut short leaves the file without its last line feed.
    write(logFile(),
          entryLine("before", 0) + invalidByte + entryLine("after", 0) + cut.substr(0, cut.size() / 2));
    // This entry has to start on a line of its own, or it would be lost together with the cut one.
    // The five lines are before, the invalid one, after, the cut one and next.
    log->info("next", "ui", std::nullopt);

    EXPECT_EQ(events(log->recentEntries(10)), (std::vector<std::string>{"before", "after", "next"}));
    EXPECT_EQ(lines(logFile()).size(), 5u);
}

TEST_F(PipelineLogReadBackTest, ExportsTheNewestLinesThatFitOldestFirst) {
    log->info("old", "ui", std::nullopt);
    clock.advance(1);
    log->info("middle", "ui", std::nullopt);
    clock.advance(1);
    log->info("newest.with.a.longer.name", "ui", std::nullopt);
    log->flush();
    const auto written = lines(logFile());
    ASSERT_EQ(written.size(), 3u);
    // Includes the line feed that the export writes after each line.
    const auto size = [&](int i) { return static_cast<std::int64_t>(written[i].size() + 1); };

    // The byte limit is inclusive: room for exactly two lines yields both, and one byte less
    // leaves the newest alone.
    EXPECT_EQ(log->exportJSONLines(10, size(1) + size(2)), written[1] + "\n" + written[2] + "\n");
    EXPECT_EQ(log->exportJSONLines(10, size(1) + size(2) - 1), written[2] + "\n");
    EXPECT_EQ(log->exportJSONLines(10, size(2) - 1), "");  // older, shorter lines are not taken instead
    EXPECT_EQ(log->exportJSONLines(2, 1'000'000), written[1] + "\n" + written[2] + "\n");
    EXPECT_EQ(log->exportJSONLines(0, 1'000'000), "");
    EXPECT_EQ(log->exportJSONLines(10, -1), "");
}

TEST_F(PipelineLogReadBackTest, ClearLogsDiscardsTheBufferAndEveryFile) {
    log->info("flushed", "ui", std::nullopt);
    log->flush();
    write(rotated(logFile(), 1), entryLine("rotated", 0));
    log->info("buffered", "ui", std::nullopt);
    log->clearLogs();
    // Has to be checked before recentEntries(), which flushes and so creates the folder again with
    // an empty log file.
    EXPECT_FALSE(std::filesystem::exists(logDirectory()));
    EXPECT_TRUE(log->recentEntries(10).empty());
    EXPECT_TRUE(std::filesystem::exists(logFile()));
    EXPECT_EQ(std::filesystem::file_size(logFile()), 0u);

    log->info("after", "ui", std::nullopt);
    EXPECT_EQ(events(log->recentEntries(10)), (std::vector<std::string>{"after"}));
}

}  // namespace
}  // namespace parlendo
