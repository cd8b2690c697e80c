/*
 * Pins how failures of the request layer turn into the text a user sees, the code a caller can
 * test and the answer to whether a call was cancelled. An error body is first searched for the
 * server's own words; ProxyError then picks a fixed sentence, those words or a prefixed copy of
 * the body, by its kind and content. Most tests here are tables of input and expected result, with
 * the input printed where it helps to find the failing row. No server is involved: transport
 * errors are made straight from curl result codes.
 */
#include <gtest/gtest.h>

#include "services/ProxyClient.h"
#include "services/ProxyError.h"
#include "services/curl/CurlMapping.h"

namespace parlendo {
namespace {

constexpr const char* kAuthorizationFailed =
    "Authorization failed. Fully close and reopen the app, then try again.";
constexpr const char* kDeviceExpired =
    "Device registration expired. Fully close and reopen the app, then try again.";
constexpr const char* kSessionExpired = "Your session expired. Sign in again, then try once more.";

// A non-blank message comes first, with a non-blank code after it in parentheses; then the code
// alone, then the error member, each trimmed. If none has text, or the JSON has another shape, the
// whole trimmed body is the message. A blank body or one that is not UTF-8 gives nullopt.
TEST(ProxyErrorTest, UnauthorizedMessagesComeFromTheErrorBody) {
    using Message = std::optional<std::string>;
    const struct {
        std::string body;
        Message message;
    } cases[] = {
        {R"({"message":" Sign in first ","code":"auth_required","error":"x"})",
         "Sign in first (auth_required)"},
        {R"({"message":"","code":" invalid_token ","error":"x"})", "invalid_token"},
        {R"({"code":null,"error":" denied "})", "denied"},
        {R"({"message":"Nope"})", "Nope"},
        {R"({"message":" ","code":"","error":"\n"})", R"({"message":" ","code":"","error":"\n"})"},
        {"  invalid_token  ", "invalid_token"},
        {R"({"message":5,"code":"c"})", R"({"message":5,"code":"c"})"},  // a wrong type: not the error shape
        {R"(["message"])", R"(["message"])"},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProxyClient::unauthorizedMessage(c.body), c.message) << c.body;
    }
}

// An unauthorized message is searched for known phrases without regard to case: X-DEVICE-TOKEN
// selects the device sentence just as invalid_token does. Any other non-blank text is shown
// trimmed. An upstream body keeps its blanks, hence the two spaces after the colon in the 500 row.
TEST(ProxyErrorTest, DescriptionsFollowTheKindAndTheMessage) {
    const struct {
        ProxyError error;
        const char* description;
    } cases[] = {
        {ProxyError::unauthorized(std::nullopt), kAuthorizationFailed},
        {ProxyError::unauthorized(" \n"), kAuthorizationFailed},
        {ProxyError::unauthorized("invalid_token"), kDeviceExpired},
        {ProxyError::unauthorized("Header X-DEVICE-TOKEN must be a valid uuid."), kDeviceExpired},
        {ProxyError::unauthorized("Sign in first (auth_required)"), kSessionExpired},
        {ProxyError::unauthorized("a valid clerk session is required"), kSessionExpired},
        {ProxyError::unauthorized("  Account suspended \n"), "Account suspended"},
        {ProxyError::upstreamError(500, " boom \n"), "Upstream error (500):  boom \n"},
        {ProxyError::upstreamError(302, ""), "Upstream error (302): "},
        {ProxyError::networkError(curlmap::transportError(28)), "Network error: The request timed out."},
        {ProxyError::invalidResponse(), "Invalid proxy response"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(c.error.what(), c.description);
        EXPECT_EQ(c.error.domain(), "Parlendo.ProxyError");
        // The numeric code is the value of the kind itself, so reordering the enumerators would
        // change the codes.
        EXPECT_EQ(c.error.code(), static_cast<long>(c.error.kind()));
    }
}

TEST(ProxyErrorTest, AServerErrorThatExplainsItselfIsShownByItsMessage) {
    using Text = std::optional<std::string>;
    // The message replaces the prefixed body only if it is a non-blank string. The code comes from
    // the code or the error member and is kept even when there is no message to show, as in the
    // "down" rows. In the last row the message starts some 2000 characters in, so the body has to
    // be parsed before it is cut to a thousand; the other way round, only a brace and blanks would
    // be left.
    const struct {
        std::string body;
        std::string description;
        Text code;
    } cases[] = {
        {R"({"error":"no_speech","message":" No speech was recognised. "})", "No speech was recognised.",
         "no_speech"},
        {R"( {"code":"busy","message":"Try later"} )", "Try later", "busy"},
        {R"({"error":"down"})", R"(Upstream error (500): {"error":"down"})", "down"},
        {R"({"error":"down","message":"  "})", R"(Upstream error (500): {"error":"down","message":"  "})",
         "down"},
        {R"({"message":5})", R"(Upstream error (500): {"message":5})", std::nullopt},
        {R"({"message":"cut)", R"(Upstream error (500): {"message":"cut)", std::nullopt},
        {"plain words", "Upstream error (500): plain words", std::nullopt},
        {"{" + std::string(2000, ' ') + R"("message":")" + std::string(1500, 'm') + R"("})",
         std::string(999, 'm') + "\u2026", std::nullopt},
    };
    for (const auto& c : cases) {
        const ProxyError error = ProxyError::upstreamError(500, c.body);
        EXPECT_EQ(error.what(), c.description) << c.body;
        EXPECT_EQ(error.errorCode(), c.code) << c.body;
        EXPECT_EQ(error.status(), 500);
    }
}

TEST(ProxyErrorTest, AServerTextIsCutToAThousandCharactersWhateverItsSize) {
    const std::string huge(15 << 20, 'x');
    // The ellipsis counts as one of the thousand characters: 999 and 1. The "Upstream error (500):
    // " prefix comes on top of them.
    const std::string kept = std::string(999, 'x') + "\u2026";
    const ProxyError upstream = ProxyError::upstreamError(500, huge);
    EXPECT_EQ(upstream.what(), "Upstream error (500): " + kept);
    // The stored body is cut too, so the error does not carry the 15 MiB text along.
    EXPECT_EQ(upstream.body(), kept);
    const ProxyError refused = ProxyError::unauthorized(huge);
    EXPECT_EQ(refused.what(), kept);
    EXPECT_EQ(refused.message(), kept);
}

TEST(ProxyErrorTest, CancellationIsRecognisedHoweverItIsWrapped) {
    // The mapping turns curl's result 42 into a cancellation, while 28, used below, is a timeout
    // and must not count as one.
    const TransportError cancelled = curlmap::transportError(42);
    EXPECT_TRUE(isCancellation(cancelled));
    EXPECT_TRUE(isCancellation(ProxyError::networkError(cancelled)));
    EXPECT_TRUE(isCancellation(CancellationError()));
    EXPECT_FALSE(isCancellation(ProxyError::networkError(curlmap::transportError(28))));
    EXPECT_FALSE(isCancellation(ProxyError::invalidResponse()));
    // The type decides, not the wording: a plain exception that says "cancelled" is still a
    // failure.
    EXPECT_FALSE(isCancellation(std::runtime_error("cancelled")));
}

}  // namespace
}  // namespace parlendo
