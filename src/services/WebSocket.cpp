/*
 * Builds a time-out error with the code and text curl time-outs get.
 */
#include "services/WebSocket.h"

namespace parlendo {

TransportError websocketTimeout() {
    return TransportError(-1001, "The request timed out.");
}

}  // namespace parlendo
