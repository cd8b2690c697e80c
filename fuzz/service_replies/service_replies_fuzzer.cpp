// Every client of the dictation server over one scripted reply: the first byte picks the status,
// the second the call, the rest is the body.
#include <array>

#include "common/FuzzInput.h"
#include "common/MemoryDefaults.h"
#include "diagnostics/PipelineLog.h"
#include "platform/AppInfo.h"
#include "platform/fake/InMemorySecretStore.h"
#include "services/FormatRewriter.h"
#include "services/GeminiAudioService.h"
#include "services/HttpTransport.h"
#include "services/ProxyClient.h"
#include "services/ProxyConfig.h"
#include "services/ProxyError.h"
#include "services/RailwayDictationService.h"
#include "services/SessionTokenProvider.h"
#include "services/VoxtralService.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"
#include "storage/SharedStorage.h"
#include "support/Clock.h"
#include "support/Error.h"
#include "support/NotificationCenter.h"

namespace {

using namespace parlendo;

// Ignores the request and gives the same reply to every send, so a client that sends more than
// once within a call sees that reply each time. The reply has to be set before the call.
class ScriptedTransport final : public HttpTransport {
  public:
    HttpResponse reply;
    HttpResponse send(const HttpRequest&, std::stop_token) override { return reply; }
};

// Never has a token, whatever the options ask for, so the clients run as they do with nobody
// signed in.
class SignedOut final : public SessionTokenProvider {
  public:
    std::optional<std::string> sessionToken(const SessionTokenOptions&) override { return std::nullopt; }
};

// The order of the members matters: they are constructed from top to bottom and each initializer
// names members above it. Moving proxy above transport, for example, would hand it an object not
// yet constructed. Destruction runs the other way, so the clients go before what they were built
// from.
struct Clients {
    fuzz::MemoryDefaults defaults;
    SystemClock clock;
    PipelineLog log{defaults, clock, std::nullopt, "com.tessaro.parlendo"};
    NotificationCenter notifications;
    SharedStorage storage{defaults, std::nullopt, notifications, clock, log};
    InMemorySecretStore secrets;
    KeychainManager keychain{secrets};
    DeviceTokenSource deviceTokens{keychain};
    SignedOut sessionTokens;
    AppInfo appInfo{PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"}}};
    ProxyConfig config{nullptr};
    ScriptedTransport transport;
    ProxyClient proxy{transport, config, deviceTokens, storage, sessionTokens, appInfo, log, clock};
    GeminiAudioService gemini{proxy, log, clock};
    VoxtralService voxtral{proxy, log, clock};
    RailwayDictationService railway{proxy, log, clock};
    FormatRewriter rewriter{proxy, log, clock};
};

// Picked by the first byte modulo six: byte 8 gives index 2, which is 401. The last one, 0, is no
// HTTP status at all.
constexpr std::array<long, 6> kStatuses = {200, 201, 401, 403, 500, 0};

void call(Clients& clients, std::uint8_t which) {
    // 1600 samples at the 16000 passed below are a tenth of a second of audio. They are fixed, so
    // the input varies only the reply and the call.
    static const std::vector<float> samples(1600, 0.25f);
    // The remainder makes every byte pick a call: 13 gives 5, finalizeSession, and 7 falls to the
    // default, the rewriter.
    switch (which % 8) {
        case 0:
            (void)clients.gemini.formatText("a transcript", Structure::email);
            break;
        case 1:
            (void)clients.gemini.transcribe(samples, 16000);
            break;
        case 2:
            (void)clients.gemini.transcribeAndFormat(samples, 16000, Structure::notes);
            break;
        case 3:
            (void)clients.voxtral.transcribe(samples, 16000, "en");
            break;
        case 4:
            (void)clients.railway.startSession(Structure::text);
            break;
        case 5:
            (void)clients.railway.finalizeSession("session", samples, 16000, std::nullopt, Structure::text,
                                                  {});
            break;
        case 6:
            (void)clients.railway.polishSession("session", Structure::formal);
            break;
        default:
            (void)clients.rewriter.rewrite("a transcript", Structure::social, true);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once and kept between inputs, so what a call leaves in the defaults or the secret
    // store is still there for the next.
    static Clients clients;
    // Both selector bytes must be present; an input of exactly two goes on with an empty body.
    if (size < 2) return 0;
    // The bytes 2 and 5 followed by "{}" make a 401 with the body "{}" for finalizeSession. The
    // body is copied into a string, since the input belongs to the fuzzer and the static transport
    // outlives it.
    clients.transport.reply = HttpResponse{kStatuses[data[0] % kStatuses.size()],
                                           std::string(fuzz::asText(data + 2, size - 2)), std::nullopt, {}};
    // Only the errors the clients declare may come out.
    try {
        call(clients, data[1]);
    } catch (const ProxyError&) {
    } catch (const DecodingError&) {
    } catch (const GeminiAudioError&) {
    } catch (const VoxtralError&) {
    } catch (const RailwayDictationError&) {
    } catch (const RewriterError&) {
    }
    return 0;
}
