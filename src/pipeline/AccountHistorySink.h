#pragma once

#include <string_view>

#include "storage/TranscriptionEntry.h"

namespace parlendo {

// Where each saved clip goes to be uploaded to the user's account, after it has been saved
// locally; the pipeline never learns how the upload went.
class AccountHistorySink {
  public:
    virtual ~AccountHistorySink() = default;
    // Any thread: the upload is queued durably (it survives the process being killed) before this
    // returns, and nothing is sent yet. Cheap enough to come before the text is delivered.
    virtual void enqueueHistoryUpsert(const TranscriptionEntry& entry) = 0;
    // Main thread: starts sending the queued upload.
    virtual void uploadQueuedHistoryUpsert(const TranscriptionEntry& entry, std::string_view reason) = 0;
};

}  // namespace parlendo
