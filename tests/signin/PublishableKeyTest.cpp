#include <gtest/gtest.h>

#include "server/StandinServer.h"
#include "server/signin/SigninService.h"
#include "signin/PublishableKey.h"

namespace parlendo {
namespace {

TEST(PublishableKeyTest, NamesTheFrontendHostWithHttpsUnlessLoopback) {
    struct Case {
        std::string key;
        std::optional<std::string> baseUrl;
    };
    // The live key is built from a test one: substr(8) cuts the eight characters of "pk_test_" and
    // "pk_live_" takes their place. publishableKeyForHost() also encodes unusable hosts, such as
    // one with a path or a user name, so those rows prove that the reading side refuses them.
    // "127.0.0.1.evil.test" only begins like a loopback address and therefore gets https.
    const std::vector<Case> cases = {
        {"pk_test_ZXhhbXBsZS5hY2NvdW50cy5kZXYk",
         "https://example.accounts.dev"},  // the service's own example
        {"pk_live_" + publishableKeyForHost("clerk.parlendo.app").substr(8), "https://clerk.parlendo.app"},
        {"pk_test_Y2xlcmsuZXhhbXBsZS5jb20k", "https://clerk.example.com"},
        {"pk_test_Y2xlcmsuZXhhbXBsZS5jb20k====", std::nullopt},
        {publishableKeyForHost("127.0.0.1:8787"), "http://127.0.0.1:8787"},
        {publishableKeyForHost("localhost"), "http://localhost"},
        {publishableKeyForHost("[::1]:9000"), "http://[::1]:9000"},
        {publishableKeyForHost("127.0.0.1.evil.test"), "https://127.0.0.1.evil.test"},
        {publishableKeyForHost("evil.test/path?x"), std::nullopt},
        {publishableKeyForHost("user@evil.test"), std::nullopt},
        {publishableKeyForHost(""), std::nullopt},
        {"pk_test_ZXhhbXBsZS5jb20", std::nullopt},  // no "$"
        {"sk_test_ZXhhbXBsZS5jb20k", std::nullopt},
        {"pk_test_!!!", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(frontendApiBaseUrl(c.key), c.baseUrl) << c.key;
}

TEST(PublishableKeyTest, OnlyWebAddressesMayGoToTheBrowser) {
    const std::pair<const char*, bool> cases[] = {
        {"https://accounts.google.com/o/oauth2/auth?client_id=1", true},
        {"HTTPS://Example.com", true},
        {"http://127.0.0.1:8787/v1/oauth/standin-authorize?sign_in=1", true},
        {"http://localhost/", true},
        {"http://[::1]:9000", true},
        {"http://example.com/authorize", false},
        {"http://127.0.0.1@evil.test/", false},
        {"http://127.0.0.1.evil.test/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"parlendo://callback", false},
        {"https://", false},
        {"https:///etc/passwd", false},
        {"https://example.com/a b", false},
        {"https://example.com/\n--help", false},
        {"", false},
    };
    for (const auto& [url, web] : cases) EXPECT_EQ(isWebAddress(url), web) << url;
}

TEST(PublishableKeyTest, TheStandInPrintsTheKeyThatNamesIt) {
    standin::StandinServer server(standin::Mode::scripted);
    // The port is known only once the server runs, so the expected values are taken from the
    // server itself.
    EXPECT_EQ(frontendApiBaseUrl(server.signin().publishableKey()), server.baseUrl());
    EXPECT_EQ(server.signin().publishableKey(),
              publishableKeyForHost("127.0.0.1:" + std::to_string(server.port())));
}

}  // namespace
}  // namespace parlendo
