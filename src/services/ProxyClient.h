#pragma once

#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "diagnostics/PipelineLog.h"
#include "platform/AppInfo.h"
#include "platform/InfoPlistString.h"
#include "services/EncodingTime.h"
#include "services/HttpTransport.h"
#include "services/ProxyConfig.h"
#include "services/SessionTokenProvider.h"
#include "services/WavFile.h"
#include "storage/DeviceTokenSource.h"
#include "storage/SharedStorage.h"
#include "storage/WordReplacement.h"
#include "support/Clock.h"

namespace parlendo {

// The request layer of the dictation server: builds each request with the common headers (device
// token, session token, application identity), sends it exactly once and turns the outcome into
// the reply body or a ProxyError. Nothing is cached or retried: the base URL, the device token,
// the sign-in state and the session token are fetched anew for every request.
//
// Stateless apart from its collaborators, so any number of calls may run at once from any
// threads. Calls block on the network, and on the session token provider (which may wait for the
// main thread): never call them on the main thread. Each call ends early as a cancellation
// (ProxyError::networkError wrapping a cancelled transfer) when a stop is requested on its token.
class ProxyClient {
  public:
    static constexpr std::string_view kPreviewHeaderValue = "realtime-v2";

    ProxyClient(HttpTransport& transport, const ProxyConfig& config, DeviceTokenSource& deviceTokens,
                SharedStorage& storage, SessionTokenProvider& sessionTokens, const AppInfo& appInfo,
                PipelineLog& log, const Clock& clock);
    ProxyClient(const ProxyClient&) = delete;
    ProxyClient& operator=(const ProxyClient&) = delete;

    // The endpoint calls: POST with a JSON body to the base URL plus the call's path. Each returns
    // the body of a 2xx reply and throws ProxyError, or EncodingError before sending anything when
    // the body cannot be written. Structures are raw values ("text", "email", ...).
    std::string transcribe(const WavFile& audio, std::string_view mimeType,
                           std::optional<std::string_view> language, std::stop_token stop = {});
    std::string format(std::string_view transcript, std::string_view structure, bool correctASRErrors,
                       std::stop_token stop = {});
    std::string transcribeAndFormat(std::string_view audioBase64, std::string_view mimeType,
                                    std::string_view structure, std::stop_token stop = {});
    std::string startDictationSession(std::string_view structure, std::stop_token stop = {});
    // The session identifier is sent as one percent-encoded path segment. The audio is converted
    // while it is sent (as for transcribe); the time that takes is added to encoding when given.
    std::string finalizeDictationSession(std::string_view sessionID, const WavFile& audio,
                                         std::string_view mimeType, std::optional<std::string_view> language,
                                         std::string_view structure,
                                         std::span<const WordReplacement> customWords,
                                         std::stop_token stop = {}, EncodingTime* encoding = nullptr);
    std::string polishDictationSession(std::string_view sessionID, std::string_view structure,
                                       bool correctASRErrors, std::stop_token stop = {});
    std::string startRealtimeDictation(std::string_view format, std::optional<std::string_view> hostApp,
                                       std::optional<std::string_view> languageHint, std::string_view surface,
                                       std::optional<std::string_view> clientSessionId,
                                       bool includePreviewHeader, std::stop_token stop = {});

    // A GET request for the URL with the common headers: "X-Device-Token", "Authorization"
    // ("Bearer <token>", when signed in with a usable token), "X-App-Platform", "X-App-Bundle-ID",
    // "X-App-Version" and "X-App-Build" (each when the Info.plist has it), and with the preview
    // header "X-Parlendo-Preview" when asked for. Never fails.
    HttpRequest makeProxyRequest(std::string url, bool includePreviewHeader = false);

    // Sends the request once and returns the body of a 2xx reply. Throws ProxyError: unauthorized
    // (401, 403) with the reply's message, upstreamError for any other status, networkError when
    // no reply arrives, invalidResponse when the reply is not HTTP or its body is larger than any
    // honest reply (the transport's limit). Logs the transfer's metrics
    // ("proxy.request.metrics") or its failure ("proxy.request.networkError").
    std::string execute(const HttpRequest& request, std::stop_token stop = {});

    // The installation's device token (made and stored on first use). Never fails.
    std::string deviceToken() noexcept;
    // The signed-in user's session token, or nothing: when no authentication key is configured,
    // when signed out, or when the sign-in client has no usable token (the last two logged as
    // "proxy.authHeader.skipped"). Never fails.
    std::optional<std::string> loadBearerToken() noexcept;

    // "authenticated" when the request carries a non-blank "Authorization" header, else "guest".
    static std::string authMode(const HttpRequest& request);
    // The message of a 401 or 403 body: from its JSON "message" (with " (code)" when it has a
    // "code"), "code" or "error", else the body text trimmed; nothing when all are blank.
    static std::optional<std::string> unauthorizedMessage(std::string_view body);

  private:
    void applyAppHeaders(HttpRequest& request) const;
    // One endpoint call: the URL, the common headers, method and content type, then the body.
    template <typename MakeBody>
    std::string post(std::string_view encodedPath, bool includePreviewHeader, std::stop_token stop,
                     MakeBody&& makeBody);
    void logBearerSkipped(std::string_view message) noexcept;
    void logNetworkError(const HttpRequest& request, const TransportError& error, double started) noexcept;
    void logMetrics(const HttpRequest& request, const HttpResponse& response, double started) noexcept;

    HttpTransport& transport_;
    const ProxyConfig& config_;
    DeviceTokenSource& deviceTokens_;
    SharedStorage& storage_;
    SessionTokenProvider& sessionTokens_;
    const AppInfo& appInfo_;
    PipelineLog& log_;
    const Clock& clock_;
};

}  // namespace parlendo
