/*
 * Gives a benchmark what it needs to send requests to a server at a given address with no user
 * signed in. Constructing BenchRequestLayer makes a fresh folder, builds the settings, log,
 * storage and clients over it, and last writes the address into the settings that config is built
 * on. Its destructor deletes the folder with everything in it, so results to be kept belong
 * elsewhere.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "diagnostics/PipelineLog.h"
#include "platform/AppInfo.h"
#include "platform/fake/InMemorySecretStore.h"
#include "platform/linux/PlistUserDefaults.h"
#include "services/ProxyClient.h"
#include "services/ProxyConfig.h"
#include "services/SessionTokenProvider.h"
#include "services/curl/CurlTransport.h"
#include "services/websocket/BeastWebSocket.h"
#include "storage/DeviceTokenSource.h"
#include "storage/KeychainManager.h"
#include "storage/SharedStorage.h"
#include "support/NotificationCenter.h"

namespace parlendo {

// The sign-in client of a signed-out user.
class SignedOutTokens final : public SessionTokenProvider {
  public:
    std::optional<std::string> sessionToken(const SessionTokenOptions&) override { return std::nullopt; }
};

// A fresh folder under the temporary directory, named from the prefix; the caller removes it.
inline std::filesystem::path makeTemporaryFolder(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp replaces the six X's inside pattern itself, so the string must be writable and end
    // in them: the prefix "proxy" gives a name such as /tmp/proxy-a1B2c3, which is then returned.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The dictation server's request layer over real parts, signed out, pointed at baseUrl, with
// storage and log in a temporary folder of its own.
struct BenchRequestLayer {
    BenchRequestLayer(std::string_view folderPrefix, const std::string& baseUrl)
        : folder(makeTemporaryFolder(folderPrefix)) {
        // Runs once every member is built, so the address is in place before a caller can reach
        // proxy.
        suite.set(ProxyConfig::kBaseUrlKey, baseUrl);
    }
    ~BenchRequestLayer() { std::filesystem::remove_all(folder); }

    // Members are built in the order declared, whatever an initializer list says. The folder must
    // come first, and each part below the ones it is given.
    std::filesystem::path folder;
    SystemClock clock;
    PlistUserDefaults defaults{folder / "defaults.plist", clock};
    PlistUserDefaults suite{folder / "group.plist", clock};
    PipelineLog log{defaults, clock, folder / "support", "com.tessaro.parlendo"};
    NotificationCenter notifications;
    SharedStorage storage{defaults, folder / "support", notifications, clock, log};
    InMemorySecretStore secrets;
    KeychainManager keychain{secrets};
    DeviceTokenSource deviceTokens{keychain};
    SignedOutTokens sessionTokens;
    AppInfo appInfo{PropertyDictionary{{"CFBundleIdentifier", "com.tessaro.parlendo"},
                                       {"CFBundleShortVersionString", "1.4.0"},
                                       {"CFBundleVersion", "212"}}};
    // Built on suite, not defaults: an address set in defaults would land in the other
    // property-list file.
    ProxyConfig config{&suite};
    CurlLibrary curl;
    CurlTransport transport{curl};
    ProxyClient proxy{transport, config, deviceTokens, storage, sessionTokens, appInfo, log, clock};
    BeastWebSocketClient webSockets;
};

}  // namespace parlendo
