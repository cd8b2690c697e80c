#pragma once

#include "support/Executor.h"

namespace parlendo {

// Runs every job at once on the posting thread.
class InlineExecutor final : public Executor {
  public:
    void post(Job job) override { job(); }
};

}  // namespace parlendo
