/*
 * Checks that LoadedWebSocketClient puts off its opener until the first makeConnection, runs it
 * once and passes each connection's options to the client it got. A counter in the opener shows
 * how often it ran. A vector owned by the test collects the options, and with an opener that
 * throws, each call must fail with the reason.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "services/LoadedWebSocketClient.h"

namespace parlendo {
namespace {

// Records the options of every connection asked for, and makes none.
class RecordingClient final : public WebSocketClient {
  public:
    // Keeps a reference, so the list must outlive the client; the test declares it first.
    explicit RecordingClient(std::vector<WebSocketOptions>& asked) : asked_(asked) {}
    std::shared_ptr<WebSocketConnection> makeConnection(WebSocketOptions options) override {
        asked_.push_back(std::move(options));
        return nullptr;
    }

  private:
    std::vector<WebSocketOptions>& asked_;
};

TEST(LoadedWebSocketClientTest, TheClientIsOpenedAtTheFirstConnectionOnceAndGivenEachConnectionsOptions) {
    int opened = 0;
    std::vector<WebSocketOptions> asked;
    LoadedWebSocketClient client([&] {
        ++opened;
        return std::make_unique<RecordingClient>(asked);
    });
    EXPECT_EQ(opened, 0);
    WebSocketOptions small;
    small.readMessageMax = 7;
    WebSocketOptions trusting;
    trusting.extraCaPem = "pem";
    client.makeConnection(small);
    client.makeConnection(trusting);
    EXPECT_EQ(opened, 1);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].readMessageMax, 7u);
    EXPECT_EQ(asked[1].extraCaPem, "pem");
}

TEST(LoadedWebSocketClientTest, AClientThatCannotBeOpenedFailsEveryConnectionWithTheReasonAndIsTriedOnce) {
    int opened = 0;
    LoadedWebSocketClient client([&]() -> std::unique_ptr<WebSocketClient> {
        ++opened;
        throw std::runtime_error("the module cannot be loaded: no such file");
    });
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            client.makeConnection({});
            // ADD_FAILURE throws nothing, so a missing exception is recorded and the second
            // attempt still runs.
            ADD_FAILURE() << "a connection without a client";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.description(),
                      "WebSockets cannot be used: the module cannot be loaded: no such file");
        }
    }
    // Two attempts but one opening: the failure is remembered and reported again.
    EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace parlendo
