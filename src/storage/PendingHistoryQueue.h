#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/PendingAccountHistoryMutation.h"
#include "support/Date.h"

namespace parlendo {

// The account upload queue: at most one change per entry id, in the order of their last enqueue,
// kept in memory and in a file of its own as a journal, one JSON record a line. A change appends
// its record with one write, so it is in the kernel's page cache (and survives the process being
// killed) before the call returns, and a change carried out appends a removal record: neither
// rewrites what is queued, whatever its length. The file is cut to nothing once nothing is
// queued, and compacted (rewritten atomically with what is still queued) when it holds several
// times more removed records than live ones.
//
// Records: a mutation in its stored form adds it (replacing any queued change of the same id);
// {"removed":<id>,"queuedAt":<date>} takes out the change of that id queued at that time.
//
// Not thread-safe: its owner serialises the calls. Open each file through one object only.
class PendingHistoryQueue {
  public:
    using Sequence = std::uint64_t;
    // Longer than any record can be: an upload carries both texts of a clip, each from one reply
    // of the dictation server (at most 16 MiB), which encoding can at most double.
    static constexpr std::size_t kMaxRecordBytes = 4 * (std::size_t{16} << 20) + (std::size_t{64} << 10);

    // What opening found; all empty when the file read whole.
    struct OpenReport {
        std::size_t unreadableRecords = 0;
        // Where the file that held them was moved (it is kept, never deleted); the queue then
        // starts from what was readable.
        std::optional<std::filesystem::path> movedAside;
    };

    // Without a file the queue lives in memory only. The file is opened as a regular file only,
    // never following a link and never blocking: anything else in its place is moved aside and a
    // new file made. A record longer than kMaxRecordBytes is never read whole; like any record
    // that does not decode, it is skipped and the file kept aside.
    PendingHistoryQueue(std::optional<std::filesystem::path> file, Date now);
    // Syncs the file to the disk.
    ~PendingHistoryQueue();
    PendingHistoryQueue(const PendingHistoryQueue&) = delete;
    PendingHistoryQueue& operator=(const PendingHistoryQueue&) = delete;

    const OpenReport& openReport() const { return openReport_; }
    const std::optional<std::filesystem::path>& file() const { return file_; }

    bool empty() const { return bySequence_.empty(); }
    std::size_t size() const { return bySequence_.size(); }
    // Oldest first.
    std::vector<PendingAccountHistoryMutation> all() const;
    // The number of the newest change queued so far; later ones get higher numbers.
    Sequence lastSequence() const { return nextSequence_ - 1; }
    // The oldest queued change numbered above `after` and at most `upTo`.
    std::optional<std::pair<Sequence, PendingAccountHistoryMutation>> next(Sequence after,
                                                                           Sequence upTo) const;
    // The change queued for the id, with its number.
    std::optional<std::pair<Sequence, PendingAccountHistoryMutation>> find(const std::string& id) const;

    // Each goes to the end, replacing a queued change of the same id. Answers false when the
    // records could not be written to the file (or encoded); the changes are kept in memory then,
    // and written before the next records (or at close).
    bool add(const std::vector<PendingAccountHistoryMutation>& mutations);
    // Takes out the changes matched by id and queuedAt together (a newer change of the same id
    // stays); answers how many were taken out.
    std::size_t remove(const std::vector<PendingAccountHistoryMutation>& mutations);
    // Replaces the whole queue, rewriting the file.
    bool replaceAll(const std::vector<PendingAccountHistoryMutation>& mutations);

  private:
    void load(Date now);
    // Applies one record read from the file; false when it is not a record.
    bool replay(std::string_view line);
    void insert(PendingAccountHistoryMutation mutation);
    bool erase(const std::string& id, Date queuedAt);
    // Appends the records not yet written, then these; false when not all reached the file.
    bool append(std::string records);
    // Opens the file for appending unless it is open; false when it cannot be.
    bool openFile();
    bool writeUnwritten();
    bool mayRewriteFile() const;
    void compactIfWorthIt();
    bool compact();
    // Empties the file, for an empty queue; false when that failed.
    bool cutFile();
    void closeFile();

    const std::optional<std::filesystem::path> file_;
    const Date openedAt_;  // names what is moved aside
    std::map<Sequence, PendingAccountHistoryMutation> bySequence_;
    std::unordered_map<std::string, Sequence> sequenceOfId_;
    Sequence nextSequence_ = 1;
    std::size_t recordsInFile_ = 0;  // lines written to the file or waiting to be
    std::string unwritten_;          // records a failed write left in memory
    int fd_ = -1;
    OpenReport openReport_;
};

}  // namespace parlendo
