/*
 * Builds requests for the dictation server, sends them and sorts each outcome into a reply body or
 * a ProxyError. makeProxyRequest gathers the device token, the bearer token and the application
 * headers; execute sends the request, logs the transfer and then decides by status. The two are
 * linked by the request alone: execute reads its "Authorization" header back to log the mode and
 * to report a refused token. The helpers that log a transfer swallow their own exceptions, so a
 * lost log entry does not replace the outcome.
 */
#include "services/ProxyClient.h"

#include "platform/InfoPlistString.h"
#include "services/Latency.h"
#include "services/ProxyError.h"
#include "services/Url.h"
#include "support/Json.h"
#include "support/Text.h"

namespace parlendo {
namespace {

constexpr std::string_view kCategory = "network";

std::string pathForLog(const HttpRequest& request) {
    return request.url.empty() ? std::string("unknown") : url::decodedPath(request.url);
}

// Merged metrics win over a key already present, because insert_or_assign replaces it; without
// metrics the metadata stays as it was.
void mergeMetrics(PipelineLogMetadata& metadata, const std::optional<TaskMetrics>& metrics) {
    if (!metrics) return;
    for (auto& [key, value] : metricsMetadata(*metrics)) metadata.insert_or_assign(key, std::move(value));
}

}  // namespace

// Keeps references only, so every collaborator must outlive this client.
ProxyClient::ProxyClient(HttpTransport& transport, const ProxyConfig& config, DeviceTokenSource& deviceTokens,
                         SharedStorage& storage, SessionTokenProvider& sessionTokens, const AppInfo& appInfo,
                         PipelineLog& log, const Clock& clock)
    : transport_(transport),
      config_(config),
      deviceTokens_(deviceTokens),
      storage_(storage),
      sessionTokens_(sessionTokens),
      appInfo_(appInfo),
      log_(log),
      clock_(clock) {}

// A missing bearer token does not stop the request: it goes out without "Authorization" and counts
// as a guest's.
HttpRequest ProxyClient::makeProxyRequest(std::string url, bool includePreviewHeader) {
    HttpRequest request;
    request.url = std::move(url);
    request.headers.set("X-Device-Token", deviceToken());
    if (const std::optional<std::string> token = loadBearerToken())
        request.headers.set("Authorization", "Bearer " + *token);
    applyAppHeaders(request);
    if (includePreviewHeader) request.headers.set("X-Parlendo-Preview", kPreviewHeaderValue);
    return request;
}

void ProxyClient::applyAppHeaders(HttpRequest& request) const {
    request.headers.set("X-App-Platform", "macos");
    // The bundle identifier has a fallback and is therefore sent with every request, while version
    // and build below are left out when absent.
    request.headers.set("X-App-Bundle-ID", appInfo_.bundleIdentifier().value_or("unknown"));
    if (const std::optional<std::string> version = appInfo_.shortVersion())
        request.headers.set("X-App-Version", *version);
    if (const std::optional<std::string> build = appInfo_.buildVersion())
        request.headers.set("X-App-Build", *build);
}

std::string ProxyClient::deviceToken() noexcept {
    return deviceTokens_.deviceToken();
}

std::optional<std::string> ProxyClient::loadBearerToken() noexcept {
    // No authentication key means sign-in is off altogether; signed out means no token to send.
    // Neither is worth a log entry. Every step is guarded: this runs before each request, so
    // anything escaping it would end the process at each one.
    try {
        if (!infoPlistString(appInfo_, kPublishableKeyInfoPlistKey)) return std::nullopt;
        if (!storage_.loadAuthState().isSignedIn()) return std::nullopt;
        // A token " abc\n" is returned as "abc". No token, or one of whitespace alone, falls
        // through to the warning below and the request goes out as a guest's.
        if (const std::optional<std::string> token = sessionTokens_.sessionToken(SessionTokenOptions{})) {
            std::string trimmed = text::trimWhitespaceAndNewlines(*token);
            if (!trimmed.empty()) return trimmed;
        }
        logBearerSkipped("Signed-in auth state had no usable Clerk token");
    } catch (const std::exception& error) {
        logBearerSkipped(error.what());
    } catch (...) {
        logBearerSkipped("The operation couldn\u2019t be completed.");
    }
    return std::nullopt;
}

// Reports both flags as true because the ordinary way here lies past the checks for the key and
// the sign-in state; the two quiet returns in loadBearerToken come before it.
void ProxyClient::logBearerSkipped(std::string_view message) noexcept {
    log_.log(
        "proxy.authHeader.skipped", PipelineLogLevel::warning, kCategory, std::nullopt, message,
        {{"signedIn", PipelineLogValue::boolean(true)}, {"authEnabled", PipelineLogValue::boolean(true)}},
        "loadBearerToken()");
}

// Only a TransportError is translated into a networkError; any other exception from the transport
// passes through unchanged and unlogged.
std::string ProxyClient::execute(const HttpRequest& request, std::stop_token stop) {
    // Taken before the send, so elapsedMs covers the transfer in both log entries but not the time
    // spent fetching tokens for the headers.
    const double started = clock_.uptime();
    HttpResponse response;
    try {
        response = transport_.send(request, stop);
    } catch (const TransportError& error) {
        logNetworkError(request, error, started);
        throw ProxyError::networkError(error);
    }
    // Logged before the status is looked at, so refused and failed replies leave a metrics entry
    // too.
    logMetrics(request, response, started);
    // Must precede the other checks: a status of 0 would otherwise end up as an upstreamError with
    // a meaningless number.
    if (response.status == 0) throw ProxyError::invalidResponse();
    // The body is a member of a local, which a plain return would copy; the move hands over its
    // buffer.
    if (response.status >= 200 && response.status <= 299) return std::move(response.body);
    // The refused token is taken from the request as it was sent, since the provider may hold a
    // different one by now. "Bearer " has 7 characters, so "Bearer abc" reports "abc"; a guest
    // request reports nothing. The provider is told before the throw, so that it knows by the time
    // the caller sees the error.
    if (response.status == 401 || response.status == 403) {
        // The sign-in client may hold on to a token of a session the service has since forgotten.
        if (const auto bearer = request.headers.value("Authorization"); bearer && bearer->starts_with("Bearer "))
            sessionTokens_.sessionTokenRefused(std::string(bearer->substr(7)));
        throw ProxyError::unauthorized(unauthorizedMessage(response.body));
    }
    // Takes every remaining status, redirects included. A body that does not pass as UTF-8 becomes
    // an empty text, and the status is still kept.
    throw ProxyError::upstreamError(response.status, text::validUtf8(response.body).value_or(std::string()));
}

// Runs inside execute's catch block, just before the ProxyError is thrown. An exception leaving a
// noexcept function ends the process, hence the catch of everything around the building of the
// metadata.
void ProxyClient::logNetworkError(const HttpRequest& request, const TransportError& error,
                                  double started) noexcept {
    try {
        PipelineLogMetadata metadata{
            {"path", PipelineLogValue::string(pathForLog(request))},
            {"elapsedMs", PipelineLogValue::integer(latencyMilliseconds(started, clock_.uptime()))},
            {"authMode", PipelineLogValue::string(authMode(request))},
            {"errorDomain", PipelineLogValue::string(error.domain())},
            {"errorCode", PipelineLogValue::integer(error.code())},
        };
        // Present only when the transport error has a lower-level cause; without one both keys are
        // absent rather than empty.
        if (error.underlying()) {
            metadata.insert_or_assign("underlyingDomain",
                                      PipelineLogValue::string(error.underlying()->domain));
            metadata.insert_or_assign("underlyingCode", PipelineLogValue::integer(error.underlying()->code));
        }
        mergeMetrics(metadata, error.metrics());
        log_.log("proxy.request.networkError", PipelineLogLevel::error, kCategory, std::nullopt,
                 error.description(), metadata, "execute(_:)");
    } catch (...) {
        // The entry is lost; the failure itself still reaches the caller.
    }
}

void ProxyClient::logMetrics(const HttpRequest& request, const HttpResponse& response,
                             double started) noexcept {
    // A response without metrics gets no entry at all, whatever its status.
    if (!response.metrics) return;
    try {
        PipelineLogMetadata metadata{
            {"path", PipelineLogValue::string(pathForLog(request))},
            {"elapsedMs", PipelineLogValue::integer(latencyMilliseconds(started, clock_.uptime()))},
            {"authMode", PipelineLogValue::string(authMode(request))},
            {"status", PipelineLogValue::integer(response.status)},
        };
        mergeMetrics(metadata, response.metrics);
        log_.info("proxy.request.metrics", kCategory, std::nullopt, metadata, "execute(_:)");
    } catch (...) {
        // As above: a lost entry never fails the request.
    }
}

// Tells what was sent, not what the server accepted: a request answered with 401 is still
// "authenticated" if it carried a token.
std::string ProxyClient::authMode(const HttpRequest& request) {
    const std::optional<std::string_view> authorization = request.headers.value("Authorization");
    const bool authenticated = authorization && !text::trimWhitespaceAndNewlines(*authorization).empty();
    return authenticated ? "authenticated" : "guest";
}

// The code is kept in the text on purpose for what follows:
// {"message":"Denied","code":"auth_required"} gives "Denied (auth_required)", and
// ProxyError::unauthorized finds the marker in it and shows its sign-in text instead.
std::optional<std::string> ProxyClient::unauthorizedMessage(std::string_view body) {
    try {
        const json::Json payload = json::parse(body);
        const auto field = [&](std::string_view key) {
            return text::trimWhitespaceAndNewlines(
                json::optionalString(payload, key).value_or(std::string()));
        };
        // Every field is read first: one of the wrong type makes the whole payload undecodable.
        const std::string message = field("message");
        const std::string code = field("code");
        const std::string error = field("error");
        if (!message.empty()) return code.empty() ? message : message + " (" + code + ")";
        if (!code.empty()) return code;
        if (!error.empty()) return error;
    } catch (const DecodingError&) {
        // Not the JSON error shape: the body text itself is the message.
    }
    // Also reached by JSON whose three fields are missing or blank, not just by text that failed
    // to parse.
    std::string trimmed = text::trimWhitespaceAndNewlines(text::validUtf8(body).value_or(std::string()));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace parlendo
