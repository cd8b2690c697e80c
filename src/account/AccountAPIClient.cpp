/*
 * Turns each account operation into one HTTP exchange. An operation encodes its arguments, passes
 * the method, path, body and its one accepted status to send, and decodes the body that send
 * returns. send checks the sign-in state first, lets makeRequest build the URL and the common
 * headers, and converts every reply with another status into a ProxyError. Nothing is kept between
 * calls, so a failed operation leaves no state here to undo.
 */
#include "account/AccountAPIClient.h"

#include "account/AccountWireFormat.h"
#include "platform/InfoPlistString.h"
#include "services/ProxyClient.h"
#include "services/ProxyError.h"
#include "services/Url.h"
#include "support/Text.h"

namespace parlendo {
namespace {

// These paths are already encoded and start with a slash, because makeRequest appends them to the
// base URL as they are. Anything variable added to one has to be encoded first, as
// deleteHistoryEntry does.
constexpr std::string_view kBootstrapPath = "/v1/account/bootstrap";
constexpr std::string_view kSettingsPath = "/v1/account/settings";
constexpr std::string_view kCustomWordsPath = "/v1/account/custom-words";
constexpr std::string_view kHistoryPath = "/v1/account/history";

}  // namespace

InvalidHistoryEntryIdError::InvalidHistoryEntryIdError(std::string_view id)
    : Error("Parlendo.InvalidHistoryEntryIdError", 0,
            "The history entry identifier \u201c" + std::string(id) + "\u201d cannot be sent.") {}

// The members bind to the objects that the struct's fields refer to, not to the struct, which may
// go away after this call. Those objects must outlive the client.
AccountAPIClient::AccountAPIClient(Dependencies dependencies)
    : transport_(dependencies.transport),
      config_(dependencies.config),
      deviceTokens_(dependencies.deviceTokens),
      storage_(dependencies.storage),
      sessionTokens_(dependencies.sessionTokens),
      appInfo_(dependencies.appInfo),
      clock_(dependencies.clock) {}

AccountBootstrapSnapshot AccountAPIClient::fetchBootstrap(std::stop_token stop) {
    const std::string body = send("GET", kBootstrapPath, std::nullopt, 200, std::move(stop));
    return accountwire::decodeBootstrap(body, clock_.now());
}

AccountSettingsSnapshot AccountAPIClient::updateSettings(
    std::string_view defaultFormatId, const std::map<std::string, std::string>& appFormatRules,
    const std::map<std::string, bool>& experimentalFlags, std::stop_token stop) {
    const std::string body =
        send("PUT", kSettingsPath,
             accountwire::encodeSettingsUpdate(defaultFormatId, appFormatRules, experimentalFlags), 200,
             std::move(stop));
    return accountwire::decodeSettings(body);
}

std::vector<AccountCustomWordSnapshot> AccountAPIClient::replaceCustomWords(
    const std::vector<AccountCustomWordSnapshot>& words, std::stop_token stop) {
    const std::string body =
        send("PUT", kCustomWordsPath, accountwire::encodeCustomWordsUpdate(words), 200, std::move(stop));
    return accountwire::decodeCustomWords(body);
}

AccountHistoryEntrySnapshot AccountAPIClient::createHistoryEntry(const AccountHistoryEntrySnapshot& entry,
                                                                 std::stop_token stop) {
    const std::string body =
        send("POST", kHistoryPath, accountwire::encodeHistoryEntryCreate(entry), 201, std::move(stop));
    return accountwire::decodeHistoryEntry(body);
}

void AccountAPIClient::deleteHistoryEntry(std::string_view id, std::stop_token stop) {
    // These would address the collection or its parent once a server normalises the path.
    if (id.empty() || id == "." || id == "..") throw InvalidHistoryEntryIdError(id);
    // An identifier such as "a/b" goes out as "a%2Fb", so its slash cannot start a further path
    // segment. The body of the 204 reply is dropped.
    send("DELETE", std::string(kHistoryPath) + "/" + url::encodePathSegment(id), std::nullopt, 204,
         std::move(stop));
}

std::string AccountAPIClient::send(std::string_view method, std::string_view encodedPath,
                                   std::optional<std::string> body, long expectedStatus,
                                   std::stop_token stop) {
    // Checked before makeRequest, so that a signed-out caller causes no read of the device token
    // and no call to the session token provider.
    if (!storage_.loadAuthState().isSignedIn()) {
        throw ProxyError::unauthorized(std::string(kNotSignedInMessage));
    }
    HttpRequest request = makeRequest(encodedPath);
    request.method = std::string(method);
    if (body) {
        request.headers.set("Content-Type", "application/json");
        request.body = std::move(*body);
    }
    // A transport failure, a cancellation included, reaches the caller unchanged.
    HttpResponse response = transport_.send(request, std::move(stop));
    // Tested ahead of the expected status; otherwise a reply without a status would be reported as
    // an upstream error with status 0.
    if (response.status == 0) throw ProxyError::invalidResponse();
    if (response.status == 401 || response.status == 403) {
        throw ProxyError::unauthorized(ProxyClient::unauthorizedMessage(response.body));
    }
    // Only the operation's own status is success: a 200 to a create is as wrong as a 500.
    if (response.status != expectedStatus) {
        // A body that is not valid UTF-8 is replaced by empty text, so the error still carries the
        // status.
        throw ProxyError::upstreamError(response.status,
                                        text::validUtf8(response.body).value_or(std::string()));
    }
    // The body is a member of a local, which a plain return would copy; the move avoids that.
    return std::move(response.body);
}

HttpRequest AccountAPIClient::makeRequest(std::string_view encodedPath) {
    HttpRequest request;
    request.url = url::appendingPath(config_.baseURL(), encodedPath);
    request.headers.set("X-Device-Token", deviceToken());
    // Sent exactly as received: an empty token gives "Bearer ".
    if (const std::optional<std::string> token = sessionToken())
        request.headers.set("Authorization", "Bearer " + *token);
    request.headers.set("X-App-Platform", "ios");
    // This header is sent even without a bundle identifier, as "unknown", while a missing version
    // or build leaves its header out.
    request.headers.set("X-App-Bundle-ID", appInfo_.bundleIdentifier().value_or("unknown"));
    if (const std::optional<std::string> version = appInfo_.shortVersion())
        request.headers.set("X-App-Version", *version);
    if (const std::optional<std::string> build = appInfo_.buildVersion())
        request.headers.set("X-App-Build", *build);
    return request;
}

std::string AccountAPIClient::deviceToken() noexcept {
    return deviceTokens_.deviceToken();
}

std::optional<std::string> AccountAPIClient::sessionToken() {
    // Only the presence of the key matters here, not its value. Without it, neither the storage
    // nor the provider is asked.
    if (!infoPlistString(appInfo_, kPublishableKeyInfoPlistKey)) return std::nullopt;
    if (!storage_.loadAuthState().isSignedIn()) return std::nullopt;
    return sessionTokens_.sessionToken(SessionTokenOptions{
        .tokenTemplate = std::nullopt, .expirationBufferSeconds = 10.0, .skipCache = false});
}

}  // namespace parlendo
