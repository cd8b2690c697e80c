#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "storage/TranscriptionEntry.h"
#include "support/Date.h"

namespace parlendo {

// One change of the clip history, as kept until the history file holds it.
struct HistoryChange {
    enum class Kind { add, remove, update };
    Kind kind = Kind::add;
    TranscriptionEntry entry;  // of a removal, only the id counts
    // An added clip whose upload to the account is queued with it: should the process end before
    // the upload queue holds it, the next start queues it from the journal.
    bool upload = false;

    static HistoryChange removal(const Uuid& id) {
        HistoryChange change{.kind = Kind::remove, .entry = {}};
        change.entry.id = id;
        return change;
    }

    // Applies the change to a list, as its operation of the storage does. Applying it again to a
    // list that already holds it changes nothing (an added clip already there is not added twice),
    // so a change can be put on a file whether or not that file was saved with it.
    void applyTo(std::vector<TranscriptionEntry>& entries, std::size_t limit) const;

    // One line of compact JSON ending in a newline; nothing when a text of the clip cannot be
    // encoded.
    std::optional<std::string> line() const;
    // Nothing for a line that is not a whole change (the end of an append cut short).
    static std::optional<HistoryChange> fromLine(std::string_view line, Date now);

    bool operator==(const HistoryChange&) const = default;
};

// The changes made since the history file was last saved, one line each, appended at the moment
// of the change: cheap enough to wait for, and read back and put on the file by the next start
// should the process end before its save.
class HistoryJournal {
  public:
    // Longer than any line of a clip can be: each text of a clip comes from one reply of the
    // dictation server, at most 16 MiB, and encoding can at most double it.
    static constexpr std::size_t kMaxLineBytes = 4 * (std::size_t{16} << 20) + (std::size_t{64} << 10);

    // What reading the journal found.
    struct Contents {
        std::vector<HistoryChange> changes;  // in order
        // Where the journal was put when it held lines that do not decode (the readable ones stay
        // in the journal), or was no regular file (a new one is started).
        std::optional<std::filesystem::path> keptAside;
    };

    explicit HistoryJournal(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& file() const { return file_; }
    // Throws std::system_error when the line cannot be written whole. Something other than a
    // regular file in the journal's place is moved aside and a new journal started.
    void append(std::string_view line, Date now) const;
    // The changes in order. A last line cut short (a write the process did not live to finish) is
    // cut off, so that the next append starts a line of its own. Lines that do not decode, and
    // lines longer than kMaxLineBytes (never read whole), are skipped and the journal is kept
    // aside. Never blocks and never follows a symbolic link: anything but a regular file is moved
    // aside. Empty without a journal.
    Contents read(Date now) const;
    // Flushes what was appended to the disk.
    void sync() const noexcept;
    // Once the history file holds every change of the journal.
    void remove() const noexcept;

  private:
    std::filesystem::path file_;
};

}  // namespace parlendo
