// The entry of the HTTP module, which the program loads with dlopen once its window is up, so that
// libcurl and the twenty-odd libraries it pulls in, and OpenSSL with them, are not loaded before the
// window.
#include "services/curl/CurlTransport.h"
#include "services/websocket/BeastWebSocket.h"

// libcurl, set up for the process. Throws std::runtime_error when it cannot be. The caller owns it.
extern "C" __attribute__((visibility("default"))) parlendo::HttpLibrary* parlendo_open_http() {
    return new parlendo::CurlLibrary;
}

// The realtime client's WebSockets, with an I/O thread of their own. The caller owns them.
extern "C" __attribute__((visibility("default"))) parlendo::WebSocketClient* parlendo_open_websockets() {
    return new parlendo::BeastWebSocketClient;
}
