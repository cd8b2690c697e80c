#include "storage/PendingHistoryQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/FileSystem.h"
#include "storage/StoredJson.h"

namespace parlendo {
namespace {

constexpr std::string_view kRemovedMember = "removed";
// Below this many removed records a compaction would cost more than the lines it saves.
constexpr std::size_t kCompactionFloor = 1024;
// Compacted once removed records outnumber the live ones this many times: each compaction is
// paid for by as many changes, and the text it writes at once is a small part of the queue.
constexpr std::size_t kCompactionRatio = 3;

std::optional<std::string> addRecord(const PendingAccountHistoryMutation& mutation) {
    std::optional<std::string> line = json::encode(mutation.toJson());
    if (line) line->push_back('\n');
    return line;
}

std::string removalRecord(const std::string& id, Date queuedAt) {
    json::Json record = json::Json::object();
    record[kRemovedMember] = id;
    record["queuedAt"] = stored::date(queuedAt);
    // An id that was encoded when it was added encodes again.
    return json::encode(record).value_or(std::string()) + "\n";
}

}  // namespace

PendingHistoryQueue::PendingHistoryQueue(std::optional<std::filesystem::path> file, Date now)
    : file_(std::move(file)), openedAt_(now) {
    load(now);
}

PendingHistoryQueue::~PendingHistoryQueue() {
    // The last chance for records a failed write kept in memory.
    writeUnwritten();
    closeFile();
}

void PendingHistoryQueue::load(Date now) {
    if (!file_) return;
    fs::removeStaleTemporaries(*file_);
    fs::OpenedFile opened = fs::openRegularFile(*file_, O_RDONLY);
    if (opened.status == fs::OpenStatus::notRegular || opened.status == fs::OpenStatus::failed) {
        // Not a file, or not readable now: kept as it is, and a new queue started beside it.
        openReport_.movedAside = fs::moveAside(*file_, now);
        return;
    }
    if (opened.status != fs::OpenStatus::opened) return;
    bool tornTail = false;
    fs::LineReader reader(opened.fd.get(), kMaxRecordBytes);
    for (fs::LineReader::Line line = reader.next(); line.kind != fs::LineReader::Kind::end; line = reader.next()) {
        if (line.kind == fs::LineReader::Kind::failed) {
            // What was not read is kept aside with the rest.
            ++openReport_.unreadableRecords;
            break;
        }
        // A last line cut short was a write the process did not live to finish.
        if (line.kind == fs::LineReader::Kind::torn) {
            tornTail = true;
            break;
        }
        if (line.kind == fs::LineReader::Kind::line && line.text.empty()) continue;
        ++recordsInFile_;
        if (line.kind == fs::LineReader::Kind::line && replay(line.text)) continue;
        ++openReport_.unreadableRecords;
    }
    opened.fd = fs::FileDescriptor();
    if (openReport_.unreadableRecords > 0) {
        // What cannot be read now is kept for a later version or a person to read; the file goes
        // on with what could.
        openReport_.movedAside = fs::keepCopyAside(*file_, now);
        if (!openReport_.movedAside) return;  // left as it is: appending keeps its records
    }
    if (tornTail || openReport_.movedAside) {
        compact();
    } else {
        compactIfWorthIt();
    }
}

bool PendingHistoryQueue::replay(std::string_view line) {
    // Garbage is told apart before the parser is asked, which throws for each line it refuses.
    if (!line.starts_with('{') || !line.ends_with('}')) return false;
    try {
        const json::Json record = json::parse(line);
        if (record.is_object() && record.contains(kRemovedMember)) {
            erase(json::requireString(record, kRemovedMember), json::requireDate(record, "queuedAt"));
            return true;
        }
        insert(PendingAccountHistoryMutation::fromJson(record));
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

void PendingHistoryQueue::insert(PendingAccountHistoryMutation mutation) {
    const auto [known, added] = sequenceOfId_.try_emplace(mutation.id, nextSequence_);
    if (!added) {
        bySequence_.erase(known->second);
        known->second = nextSequence_;
    }
    bySequence_.emplace(nextSequence_++, std::move(mutation));
}

bool PendingHistoryQueue::erase(const std::string& id, Date queuedAt) {
    const auto known = sequenceOfId_.find(id);
    if (known == sequenceOfId_.end()) return false;
    const auto queued = bySequence_.find(known->second);
    if (queued->second.queuedAt != queuedAt) return false;
    bySequence_.erase(queued);
    sequenceOfId_.erase(known);
    return true;
}

std::vector<PendingAccountHistoryMutation> PendingHistoryQueue::all() const {
    std::vector<PendingAccountHistoryMutation> mutations;
    mutations.reserve(bySequence_.size());
    for (const auto& [sequence, mutation] : bySequence_) mutations.push_back(mutation);
    return mutations;
}

std::optional<std::pair<PendingHistoryQueue::Sequence, PendingAccountHistoryMutation>>
PendingHistoryQueue::next(Sequence after, Sequence upTo) const {
    const auto found = bySequence_.upper_bound(after);
    if (found == bySequence_.end() || found->first > upTo) return std::nullopt;
    return *found;
}

std::optional<std::pair<PendingHistoryQueue::Sequence, PendingAccountHistoryMutation>>
PendingHistoryQueue::find(const std::string& id) const {
    const auto known = sequenceOfId_.find(id);
    if (known == sequenceOfId_.end()) return std::nullopt;
    return *bySequence_.find(known->second);
}

bool PendingHistoryQueue::add(const std::vector<PendingAccountHistoryMutation>& mutations) {
    std::string records;
    bool encoded = true;
    for (const PendingAccountHistoryMutation& mutation : mutations) {
        std::optional<std::string> record = addRecord(mutation);
        // A change that cannot be encoded is not queued, as it could not be kept.
        if (!record) {
            encoded = false;
            continue;
        }
        records += *record;
        ++recordsInFile_;
        insert(mutation);
    }
    const bool written = append(std::move(records));
    compactIfWorthIt();
    return encoded && written;
}

std::size_t PendingHistoryQueue::remove(const std::vector<PendingAccountHistoryMutation>& mutations) {
    std::vector<const PendingAccountHistoryMutation*> taken;
    for (const PendingAccountHistoryMutation& mutation : mutations) {
        if (erase(mutation.id, mutation.queuedAt)) taken.push_back(&mutation);
    }
    if (taken.empty()) return 0;
    // Nothing left: cutting the file says so in one step, whatever it held, and leaves no removal
    // records to compact later.
    if (bySequence_.empty() && mayRewriteFile() && cutFile()) return taken.size();
    std::string records;
    for (const PendingAccountHistoryMutation* mutation : taken)
        records += removalRecord(mutation->id, mutation->queuedAt);
    recordsInFile_ += taken.size();
    append(std::move(records));
    compactIfWorthIt();
    return taken.size();
}

bool PendingHistoryQueue::replaceAll(const std::vector<PendingAccountHistoryMutation>& mutations) {
    std::string records;
    for (const auto& [sequence, mutation] : bySequence_)
        records += removalRecord(mutation.id, mutation.queuedAt);
    for (const PendingAccountHistoryMutation& mutation : mutations) {
        std::optional<std::string> record = addRecord(mutation);
        if (!record) return false;  // nothing changes, as with any value that cannot be encoded
        records += *record;
    }
    bySequence_.clear();
    sequenceOfId_.clear();
    for (const PendingAccountHistoryMutation& mutation : mutations) insert(mutation);
    if (compact()) return true;
    // Said as records instead, so that the file still tells the same queue.
    recordsInFile_ += mutations.size();
    return append(std::move(records));
}

bool PendingHistoryQueue::append(std::string records) {
    unwritten_ += records;
    return writeUnwritten();
}

bool PendingHistoryQueue::openFile() {
    if (fd_ >= 0) return true;
    if (file_->has_parent_path()) fs::createPrivateDirectories(file_->parent_path());
    fs::OpenedFile opened = fs::openRegularFile(*file_, O_WRONLY | O_CREAT | O_APPEND);
    // Something else put in its place is moved aside, and what is queued written anew.
    if (opened.status == fs::OpenStatus::notRegular && fs::moveAside(*file_, openedAt_)) {
        if (!bySequence_.empty() && !compact()) return false;
        opened = fs::openRegularFile(*file_, O_WRONLY | O_CREAT | O_APPEND);
    }
    if (opened.status != fs::OpenStatus::opened) return false;
    fd_ = opened.fd.release();
    return true;
}

bool PendingHistoryQueue::writeUnwritten() {
    if (!file_ || unwritten_.empty()) return unwritten_.empty() || !file_;
    if (!openFile()) return false;
    std::size_t done = 0;
    while (done < unwritten_.size()) {
        const ssize_t wrote = ::write(fd_, unwritten_.data() + done, unwritten_.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    unwritten_.erase(0, done);
    return unwritten_.empty();
}

bool PendingHistoryQueue::mayRewriteFile() const {
    // Never over a file that holds records this version could not read.
    return openReport_.unreadableRecords == 0 || openReport_.movedAside.has_value();
}

void PendingHistoryQueue::compactIfWorthIt() {
    if (!mayRewriteFile()) return;
    const std::size_t removed = recordsInFile_ - bySequence_.size();
    if (removed >= kCompactionFloor && removed >= kCompactionRatio * bySequence_.size()) compact();
}

bool PendingHistoryQueue::cutFile() {
    // The cut happens whole or not at all, and the records it would cut replay to the queue as
    // last written, so it needs none of the syncs of a replacement file, which a busy disk can
    // stretch to a tenth of a second or more.
    if (file_ && (!openFile() || ::ftruncate(fd_, 0) != 0)) return false;
    unwritten_.clear();
    recordsInFile_ = 0;
    return true;
}

bool PendingHistoryQueue::compact() {
    if (!file_) return true;
    if (bySequence_.empty() && cutFile()) return true;
    std::string text;
    for (const auto& [sequence, mutation] : bySequence_) {
        if (std::optional<std::string> record = addRecord(mutation)) text += *record;
    }
    try {
        if (file_->has_parent_path()) fs::createPrivateDirectories(file_->parent_path());
        fs::writeAtomically(*file_, text);
    } catch (const std::exception&) {
        // The journal stays as it was; it is compacted at a later chance.
        return false;
    }
    // The descriptor is the replaced file's, which nothing reads again: closed without a sync.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unwritten_.clear();
    recordsInFile_ = bySequence_.size();
    return true;
}

void PendingHistoryQueue::closeFile() {
    if (fd_ < 0) return;
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace parlendo
