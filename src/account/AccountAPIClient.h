#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AppInfo.h"
#include "services/HttpLibrary.h"
#include "services/ProxyConfig.h"
#include "services/SessionTokenProvider.h"
#include "storage/AccountBootstrapSnapshot.h"
#include "storage/DeviceTokenSource.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/Error.h"

namespace parlendo {

// A history entry identifier that cannot name one entry in a URL path ("", "." or ".."): it would
// address the collection or a parent path instead. Nothing is sent.
class InvalidHistoryEntryIdError : public Error {
  public:
    explicit InvalidHistoryEntryIdError(std::string_view id);
};

// The client of the account service: five operations, each one HTTP request sent once, with the
// common headers ("X-Device-Token", "Authorization" when there is a session token, "X-App-Platform"
// "ios", "X-App-Bundle-ID", "X-App-Version", "X-App-Build"). The service sits at the dictation
// server's base URL. No retry, no queue, no cache: the sign-in state, the device token and the
// session token are read afresh for every request.
//
// Each operation throws ProxyError::unauthorized("A valid Clerk session is required") when nobody
// is signed in (nothing is read or sent), the session token provider's error, EncodingError, the
// transport's TransportError unchanged (a stop requested on the token ends a transfer as a
// cancellation), ProxyError::invalidResponse, ProxyError::unauthorized for 401 and 403,
// ProxyError::upstreamError for any status but the operation's own success status, and
// DecodingError for a success reply that does not decode.
//
// Stateless apart from its transport, so calls may run at once from any threads. They block on
// the network and on the session token provider: never call them on the main thread.
class AccountAPIClient {
  public:
    // Whichever limit comes first: 30 s without a byte moving, 60 s for the whole transfer.
    static constexpr TransportLimits kTransportLimits{.idleTimeout = std::chrono::seconds(30),
                                                      .requestTimeout = std::chrono::seconds(60)};
    static constexpr std::string_view kNotSignedInMessage = "A valid Clerk session is required";

    struct Dependencies {
        // One of its own, made with kTransportLimits.
        HttpTransport& transport;
        const ProxyConfig& config;
        DeviceTokenSource& deviceTokens;
        SharedStorage& storage;
        SessionTokenProvider& sessionTokens;
        const AppInfo& appInfo;
        const Clock& clock;  // the bootstrap's refresh time
    };

    explicit AccountAPIClient(Dependencies dependencies);
    AccountAPIClient(const AccountAPIClient&) = delete;
    AccountAPIClient& operator=(const AccountAPIClient&) = delete;

    // GET /v1/account/bootstrap, 200; refreshedAt is the time the reply was decoded.
    AccountBootstrapSnapshot fetchBootstrap(std::stop_token stop = {});
    // PUT /v1/account/settings, 200: the settings as the service now holds them.
    AccountSettingsSnapshot updateSettings(std::string_view defaultFormatId,
                                           const std::map<std::string, std::string>& appFormatRules,
                                           const std::map<std::string, bool>& experimentalFlags,
                                           std::stop_token stop = {});
    // PUT /v1/account/custom-words with the whole list, 200: the service's list, in its order.
    std::vector<AccountCustomWordSnapshot> replaceCustomWords(
        const std::vector<AccountCustomWordSnapshot>& words, std::stop_token stop = {});
    // POST /v1/account/history, 201: the entry as the service stored it.
    AccountHistoryEntrySnapshot createHistoryEntry(const AccountHistoryEntrySnapshot& entry,
                                                   std::stop_token stop = {});
    // DELETE /v1/account/history/<id>, 204. The identifier is sent as one percent-encoded path
    // segment; "", "." and ".." throw InvalidHistoryEntryIdError without a request.
    void deleteHistoryEntry(std::string_view id, std::stop_token stop = {});

    // A GET request for the base URL plus the already encoded path, with the common headers.
    // Throws only what the session token provider throws.
    HttpRequest makeRequest(std::string_view encodedPath);
    // The installation's device token, shared with the dictation server's client. Never fails.
    std::string deviceToken() noexcept;
    // The current session's token, or nothing when sign-in is not configured (no usable
    // "ClerkPublishableKey"), nobody is signed in, or the session has no token. Throws what the
    // provider throws.
    std::optional<std::string> sessionToken();

  private:
    // Sends once and returns the body of a reply with the expected status; throws as described.
    std::string send(std::string_view method, std::string_view encodedPath, std::optional<std::string> body,
                     long expectedStatus, std::stop_token stop);

    HttpTransport& transport_;
    const ProxyConfig& config_;
    DeviceTokenSource& deviceTokens_;
    SharedStorage& storage_;
    SessionTokenProvider& sessionTokens_;
    const AppInfo& appInfo_;
    const Clock& clock_;
};

}  // namespace parlendo
