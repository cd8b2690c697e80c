#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace parlendo {

// When the history writer saves: some time after a change, at once for a flush, and at the end.
// Saves are numbered as they start; a flush waits for the end of the save after the one under way,
// if any, or for nothing to be left to save. Its owner serialises the calls.
class HistorySaveSchedule {
  public:
    void changed() { changed_ = true; }
    void stop() { stopping_ = true; }
    bool stopping() const { return stopping_; }
    bool writing() const { return writing_; }
    // Answers whether a change came since the writer last looked, and forgets it.
    bool takeChange() { return std::exchange(changed_, false); }
    // The writer has something to look at.
    bool due() const { return changed_ || stopping_ || flushDue(); }
    // A flush waits for a save that has not started yet.
    bool flushDue() const { return savesStarted_ < flushTarget_; }

    // Answers the number of the save the flush waits for.
    std::uint64_t requestFlush() {
        const std::uint64_t target = savesStarted_ + 1;
        flushTarget_ = std::max(flushTarget_, target);
        return target;
    }
    bool saveEnded(std::uint64_t save) const { return savesEnded_ >= save; }

    void startSave() {
        ++savesStarted_;
        writing_ = true;
        changed_ = false;
    }
    // nothingLeft: the save left no change unsaved, so a flush asked for meanwhile has nothing to
    // wait for; the writer must not go on looking for a save it owes.
    void endSave(bool nothingLeft) {
        writing_ = false;
        ++savesEnded_;
        if (nothingLeft) flushTarget_ = std::min(flushTarget_, savesStarted_);
    }

  private:
    bool changed_ = false;  // a change the writer has not seen yet
    bool stopping_ = false;
    bool writing_ = false;
    std::uint64_t savesStarted_ = 0;
    std::uint64_t savesEnded_ = 0;
    std::uint64_t flushTarget_ = 0;
};

}  // namespace parlendo
