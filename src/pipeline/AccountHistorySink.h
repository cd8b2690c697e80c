#pragma once

#include <string_view>

#include "storage/TranscriptionEntry.h"

namespace parlendo {

// Where each saved clip goes to be uploaded to the user's account, after it has been saved
// locally; the pipeline never learns how the upload went. The upload itself is queued by the
// storage with the clip (SharedStorage::addHistoryEntry), so that no end of the process keeps one
// without the other.
class AccountHistorySink {
  public:
    virtual ~AccountHistorySink() = default;
    // Main thread: starts sending the queued upload.
    virtual void uploadQueuedHistoryUpsert(const TranscriptionEntry& entry, std::string_view reason) = 0;
};

}  // namespace parlendo
