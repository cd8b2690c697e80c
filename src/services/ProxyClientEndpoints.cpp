// The endpoint calls of the request layer: one POST each, with its JSON body.
#include "services/ProxyClient.h"
#include "services/ProxyRequestBodies.h"
#include "services/Url.h"

#include <type_traits>

namespace parlendo {
namespace {

// The result is already encoded, as post expects: "a/b" with "finalize" gives
// "/v1/dictation/a%2Fb/finalize", where the slash of the identifier no longer separates segments.
std::string sessionPath(std::string_view sessionID, std::string_view action) {
    // The identifier comes from the server: escaped as one segment, it cannot reach another path.
    return "/v1/dictation/" + url::encodePathSegment(sessionID) + "/" + std::string(action);
}

}  // namespace

// Shared path of all endpoint calls. The template is defined here rather than in the header, so it
// can be instantiated only by calls in this source file. makeBody runs after the headers are built
// and before execute, so an exception from it leaves with nothing sent.
template <typename MakeBody>
std::string ProxyClient::post(std::string_view encodedPath, bool includePreviewHeader, std::stop_token stop,
                              MakeBody&& makeBody) {
    // The base URL is read here, once per call, so one request never mixes two servers even if the
    // override changes meanwhile.
    HttpRequest request =
        makeProxyRequest(url::appendingPath(config_.baseURL(), encodedPath), includePreviewHeader);
    request.method = "POST";
    request.headers.set("Content-Type", "application/json");
    // Called at once and never stored, which is why the callers' lambdas may capture their
    // parameters by reference.
    auto body = makeBody();
    // The type makeBody returns picks the way the body travels, at compile time: a finished
    // std::string goes into body, anything else becomes a bodySource. A new endpoint needs no flag
    // for this, only the right return type.
    if constexpr (std::is_same_v<decltype(body), std::string>) {
        request.body = std::move(body);
    } else {
        request.bodySource = std::move(body);
    }
    // Blocks until the transfer is over, so audio borrowed by a body source need only live as long
    // as the endpoint call.
    return execute(request, std::move(stop));
}

// An absent language is handed to the body builder as absent; no default is chosen here.
std::string ProxyClient::transcribe(const WavFile& audio, std::string_view mimeType,
                                    std::optional<std::string_view> language, std::stop_token stop) {
    return post("/v1/transcribe", false, std::move(stop),
                [&] { return requestbody::transcribe(audio, mimeType, language); });
}

std::string ProxyClient::format(std::string_view transcript, std::string_view structure,
                                bool correctASRErrors, std::stop_token stop) {
    return post("/v1/format", false, std::move(stop),
                [&] { return requestbody::format(transcript, structure, correctASRErrors); });
}

// Takes audio its caller has already encoded as text, unlike transcribe, which starts from a
// WavFile.
std::string ProxyClient::transcribeAndFormat(std::string_view audioBase64, std::string_view mimeType,
                                             std::string_view structure, std::stop_token stop) {
    return post("/v1/transcribe-and-format", false, std::move(stop),
                [&] { return requestbody::transcribeAndFormat(audioBase64, mimeType, structure); });
}

// Hands back the reply body unparsed; the later session calls need the identifier passed in by the
// caller, as none is remembered here.
std::string ProxyClient::startDictationSession(std::string_view structure, std::stop_token stop) {
    return post("/v1/dictation/start", false, std::move(stop),
                [&] { return requestbody::dictationStart(structure); });
}

// The audio is converted during the send, so both audio and encoding must stay valid until this
// returns. A null encoding means the conversion time is not wanted.
std::string ProxyClient::finalizeDictationSession(std::string_view sessionID, const WavFile& audio,
                                                  std::string_view mimeType,
                                                  std::optional<std::string_view> language,
                                                  std::string_view structure,
                                                  std::span<const WordReplacement> customWords,
                                                  std::stop_token stop, EncodingTime* encoding) {
    return post(sessionPath(sessionID, "finalize"), false, std::move(stop), [&] {
        return requestbody::dictationFinalize(audio, mimeType, language, structure, customWords, encoding);
    });
}

std::string ProxyClient::polishDictationSession(std::string_view sessionID, std::string_view structure,
                                                bool correctASRErrors, std::stop_token stop) {
    return post(sessionPath(sessionID, "polish"), false, std::move(stop),
                [&] { return requestbody::dictationPolish(structure, correctASRErrors); });
}

// The one call that lets its caller decide on the preview header; the others pass false. It is
// also the one on a /v2 path.
std::string ProxyClient::startRealtimeDictation(std::string_view format,
                                                std::optional<std::string_view> hostApp,
                                                std::optional<std::string_view> languageHint,
                                                std::string_view surface,
                                                std::optional<std::string_view> clientSessionId,
                                                bool includePreviewHeader, std::stop_token stop) {
    return post("/v2/dictation/start", includePreviewHeader, std::move(stop), [&] {
        return requestbody::realtimeStart(format, hostApp, languageHint, surface, clientSessionId);
    });
}

}  // namespace parlendo
