/*
 * Checks how the proxy's base address is chosen and how request URLs are put together from it.
 * ProxyConfig takes an override from the settings when url::isHttpUrl accepts it and falls back to
 * the built-in address otherwise. That check is compared with libcurl's own parser over a list of
 * odd URLs. The remaining tests cover appending an endpoint path, escaping an identifier into one
 * segment, and reading a decoded path back from a URL.
 */
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <memory>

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
    // Built once and asked after each change below, which works because baseURL() looks the
    // setting up anew on each call.
    const ProxyConfig config(&suite);
    const std::string fallback(ProxyConfig::kDefaultBaseUrl);
    EXPECT_EQ(config.baseURL(), fallback);

    const struct {
        // Holds any property type, so that 42 and true can stand for a setting that isn't a string
        // at all.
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
    // Without settings to look in, the built-in address is used.
    EXPECT_EQ(ProxyConfig(nullptr).baseURL(), fallback);
}

// The transport sends to whatever the check lets through, so the two must agree, quirks included.
TEST(ProxyConfigTest, TheUrlCheckTakesWhatLibcurlTakes) {
    const auto curlTakes = [](const std::string& text) {
        // The handle is freed by curl_url_cleanup on each of the return paths below.
        const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
        // With flags 0, libcurl guesses no missing scheme and accepts just the schemes it
        // supports.
        if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
        char* scheme = nullptr;
        if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
        const bool http = std::string_view(scheme) == "http" || std::string_view(scheme) == "https";
        curl_free(scheme);
        return http;
    };
    const std::string cases[] = {
        "http://h",
        "HTTPS://h",
        "http:/h",
        "http:///h",
        "http:////h",
        "https:h",
        "http://",
        "httpx://h",
        "ftp://h",
        "http://h:",
        "http://h:0",
        "http://h:080",
        "http://h:65535",
        "http://h:65536",
        "http://h:000000000000000080",
        "http://h:+1",
        "http://h:1:2",
        "http://:1",
        "http://@h",
        "http://h@",
        "http://u:p@h:1/x?y#z",
        "http://a@b@c",
        "http://a b",
        "http://a\tb",
        "http://h/a b",
        "http://h/\x7f",
        "http://a%",
        "http://a%2",
        "http://a%zz",
        "http://%25",
        "http://a%41",
        "http://a%2F",
        "http://a%0a",
        "http://a%20b",
        "http://\xC3\xA9.com",
        "http://a|b~_",
        "http://a^b",
        "http://a;b",
        "http://a%3Bb",
        "http://h#",
        "http://h?q",
        "http://[::1]",
        "http://[::1]:",
        "http://[::1]:80",
        "http://[::1]x",
        "http://[::1",
        "http://[]",
        "http://[1.2.3.4]",
        "http://[::1.2.3.4]",
        "http://[::1%eth0]",
        "http://[::1%25eth0]",
        "http://[::1%25]",
        "http://[::1%]",
        "http://[::1%0123456789abcde]",
        "http://[::1%0123456789abcdef]",
        "http://[::g]",
        "http://a[::1]",
        "http://999.999.999.999",
        "http://0x7f.1",
        "http://-a-.",
        "http://" + std::string(300, 'a'),
    };
    // The table holds no expected results: the libcurl in use decides each one, so a change in its
    // parser shows up here with the text that differs.
    for (const std::string& text : cases) EXPECT_EQ(url::isHttpUrl(text), curlTakes(text)) << text;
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
    // Escaping the slashes keeps "../a/b" a single segment that cannot move up the path, and
    // escaping the percent sign keeps the result reversible.
    EXPECT_EQ(url::encodePathSegment("../a/b?c#d%e"), "..%2Fa%2Fb%3Fc%23d%25e");
    EXPECT_EQ(url::encodePathSegment("caf\xC3\xA9"), "caf%C3%A9");
    // Decoding turns %2F and %3F back into "/" and "?", so the result suits display or comparison
    // but cannot be split into the original segments. The query is cut off first.
    EXPECT_EQ(url::decodedPath("http://h:1/v1/dictation/%20id%2F%3F/finalize?q=%20"),
              "/v1/dictation/ id/?/finalize");
    // An incomplete escape is kept as it stands, not dropped or treated as an error.
    EXPECT_EQ(url::decodedPath("http://h/a%2"), "/a%2");
    EXPECT_EQ(url::decodedPath("http://h"), "");
}

}  // namespace
}  // namespace parlendo
