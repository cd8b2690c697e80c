#pragma once

#include "server/LoopbackHttp.h"
#include "server/StandinServer.h"
#include "server/signin/SigninService.h"

namespace parlendo::standin::testing {

// The client headers with a session token the server issued, which local mode requires.
inline Headers signedIn(StandinServer& server) {
    Headers headers = clientHeaders();
    headers.emplace_back("Authorization",
                         "Bearer " + server.signin().issueSessionToken("tester@parlendo.test"));
    return headers;
}

}  // namespace parlendo::standin::testing
