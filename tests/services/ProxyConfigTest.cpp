#include <gtest/gtest.h>

#include "platform/linux/PlistUserDefaults.h"
#include "services/ProxyConfig.h"
#include "services/Url.h"
#include "support/FakeClock.h"
#include "support/TemporaryDirectory.h"

namespace parlendo {
namespace {

TEST(ProxyConfigTest, TheOverrideIsUsedOnlyWhenItIsAnHttpUrl) {
    TemporaryDirectory temp;
    FakeClock clock;
    PlistUserDefaults suite(temp / "group.com.tessaro.parlendo.plist", clock);
    const ProxyConfig config(&suite);
    const std::string fallback(ProxyConfig::kDefaultBaseUrl);
    EXPECT_EQ(config.baseURL(), fallback);

    const struct {
        PropertyValue stored;
        std::string expected;
    } cases[] = {
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https://example.com/proxy/", "https://example.com/proxy/"},
        {"HTTPS://Example.com", "HTTPS://Example.com"},
        {"", fallback},
        {" https://example.com", fallback},  // not trimmed, so not a URL
        {"https://exa mple.com", fallback},
        {"example.com/api", fallback},
        {"file:///etc/passwd", fallback},
        {"ftp://example.com", fallback},
        {"javascript:alert(1)", fallback},
        {"http://", fallback},
        {42, fallback},
        {true, fallback},
    };
    for (const auto& c : cases) {
        suite.set(ProxyConfig::kBaseUrlKey, c.stored);
        EXPECT_EQ(config.baseURL(), c.expected);
    }
    EXPECT_EQ(ProxyConfig(nullptr).baseURL(), fallback);
}

TEST(ProxyConfigTest, PathsAreAppendedWithOneSlash) {
    const struct {
        const char* base;
        const char* expected;
    } cases[] = {
        {"https://h", "https://h/v1/transcribe"},
        {"https://h/", "https://h/v1/transcribe"},
        {"https://h/base", "https://h/base/v1/transcribe"},
        {"https://h/base//", "https://h/base/v1/transcribe"},
        {"https://u@h:8/base?key=1#top", "https://u@h:8/base/v1/transcribe?key=1#top"},
        {"https://h?x=/y", "https://h/v1/transcribe?x=/y"},
    };
    for (const auto& c : cases) EXPECT_EQ(url::appendingPath(c.base, "/v1/transcribe"), c.expected) << c.base;
}

TEST(ProxyConfigTest, SessionIdentifiersBecomeOneEscapedSegment) {
    EXPECT_EQ(url::encodePathSegment("abc-DEF_1.2~x"), "abc-DEF_1.2~x");
    EXPECT_EQ(url::encodePathSegment(" id "), "%20id%20");
    EXPECT_EQ(url::encodePathSegment("../a/b?c#d%e"), "..%2Fa%2Fb%3Fc%23d%25e");
    EXPECT_EQ(url::encodePathSegment("caf\xC3\xA9"), "caf%C3%A9");
    EXPECT_EQ(url::decodedPath("http://h:1/v1/dictation/%20id%2F%3F/finalize?q=%20"),
              "/v1/dictation/ id/?/finalize");
    EXPECT_EQ(url::decodedPath("http://h/a%2"), "/a%2");
    EXPECT_EQ(url::decodedPath("http://h"), "");
}

}  // namespace
}  // namespace parlendo
