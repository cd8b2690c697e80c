#pragma once

#include <atomic>
#include <cstdint>

#include "server/Endpoint.h"
#include "server/RequestValidator.h"
#include "server/StandinServer.h"

namespace parlendo::standin {

// The replies of scripted mode when no reply is queued: valid replies of the shapes the clients
// accept (listed in StandinServer.h).
class ScriptedDefaults {
  public:
    ScriptedReply reply(Endpoint endpoint, const CheckedRequest& request);

  private:
    std::atomic<int> sessions_{0};
};

}  // namespace parlendo::standin
