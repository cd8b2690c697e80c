#pragma once

#include <string_view>

#include "storage/TranscriptionEntry.h"

namespace parlendo {

// Where each saved clip goes to be uploaded to the user's account. Called on the main thread,
// after the clip has been saved locally; the pipeline never learns how the upload went.
class AccountHistorySink {
  public:
    virtual ~AccountHistorySink() = default;
    virtual void queueHistoryUpsert(const TranscriptionEntry& entry, std::string_view reason) = 0;
};

}  // namespace parlendo
