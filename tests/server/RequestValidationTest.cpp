/*
 * Checks which requests the server refuses, with which message, and which unusual but valid ones
 * it accepts. Small helpers vary the standard client headers or build JSON bodies, and a table of
 * faulty requests feeds one parameterized test. The single tests after it cover the reply queue,
 * unparsable JSON, optional fields and the wrong HTTP method. Each test starts its own scripted
 * server, so no queued reply or recorded request carries over from one to another.
 */
#include <gtest/gtest.h>

#include "server/LoopbackHttp.h"
#include "server/StandinServer.h"
#include "support/Json.h"

namespace parlendo::standin {
namespace {

using testing::clientHeaders;
using testing::Headers;
using testing::post;

// Two JSON members without braces, so that a body can put them first and add more after a comma.
constexpr const char* kAudio = R"("audioBase64":"UklGRg==","mimeType":"audio/wav")";
// A complete, valid custom word. Its id is in upper case, which the server insists on.
constexpr const char* kWord =
    R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","original":"a","replacement":"b"})";

// Compares names exactly, case included; a name that is not in the list leaves the headers
// unchanged.
Headers without(const std::string& name) {
    Headers headers = clientHeaders();
    std::erase_if(headers, [&name](const auto& header) { return header.first == name; });
    return headers;
}

// Removes the old entry first, so the name is sent once, at the end of the list.
Headers replaced(const std::string& name, const std::string& value) {
    Headers headers = without(name);
    headers.emplace_back(name, value);
    return headers;
}

// Adds without removing, so it suits names that `clientHeaders()` lacks. A name already in there
// would be sent twice; use `replaced` for those.
Headers with(const std::string& name, const std::string& value) {
    Headers headers = clientHeaders();
    headers.emplace_back(name, value);
    return headers;
}

// `words` is the inside of the JSON array, with commas between several words; an empty string
// gives "customWords":[]. `extra` goes after the array and must begin with a comma if it is not
// empty.
std::string finalizeBody(const std::string& words, const std::string& extra = "") {
    return std::string("{") + kAudio + R"(,"structure":"text","customWords":[)" + words + "]" + extra + "}";
}

// One faulty request and the exact error text expected for it. `what` also becomes the test's name
// through `caseName`, so it must stay unique after that conversion. `target` serves both as the
// route of the queued reply and as the path of the request, which is why it holds no wildcard.
struct Case {
    std::string what;
    std::string target;
    std::string body;
    Headers headers;
    std::string error;
};

// The leading :: is needed: inside this namespace plain `testing` finds
// parlendo::standin::testing, not GoogleTest.
class RequestValidationTest : public ::testing::TestWithParam<Case> {};

TEST_P(RequestValidationTest, RejectsWith400NamingTheFault) {
    const Case& c = GetParam();
    StandinServer server(Mode::scripted);
    // Queues a reply for the very route under test. If the faulty request slipped through
    // validation it would get this 299, a status that cannot be mistaken for a refusal.
    server.enqueue("POST " + c.target, {.status = 299, .body = "queued"});

    const auto reply = post(server.port(), c.target, c.body, c.headers);

    EXPECT_EQ(reply.status, 400);
    // Compares the whole object, so an additional field in the error body fails the test as well.
    EXPECT_EQ(json::parse(reply.body), json::Json({{"error", c.error}}));
    // A refused request is still recorded.
    EXPECT_EQ(server.requests().size(), 1u);
}

// Each row starts from a valid request and breaks it in one place, so the expected message does
// not hang on the order of the checks. Some faults are easy to miss. "Bearer  abc" has two spaces,
// which leaves a token that starts with a blank. In the line break row the raw string keeps \n as
// a JSON escape, so the body parses and only the decoded value holds the newline. In "word without
// replacement" a valid word comes first, hence index 1 in the message. The path a%2 ends in the
// middle of an escape, while %20 is a valid one that yields a blank id.
const Case kCases[] = {
    // headers
    {"no content type", "/v1/dictation/start", R"({"structure":"text"})", without("Content-Type"),
     "missing header Content-Type"},
    {"text content type", "/v1/dictation/start", R"({"structure":"text"})",
     replaced("Content-Type", "text/plain"), "header Content-Type must be application/json"},
    {"no device token", "/v1/format", R"({"transcript":"a","structure":"text","correctASRErrors":true})",
     without("X-Device-Token"), "missing header X-Device-Token"},
    {"blank device token", "/v1/dictation/start", R"({"structure":"text"})", replaced("X-Device-Token", " "),
     "header X-Device-Token is blank"},
    {"no platform", "/v1/dictation/start", R"({"structure":"text"})", without("X-App-Platform"),
     "missing header X-App-Platform"},
    {"no bundle id", "/v1/dictation/start", R"({"structure":"text"})", without("X-App-Bundle-ID"),
     "missing header X-App-Bundle-ID"},
    {"not a bearer token", "/v1/dictation/start", R"({"structure":"text"})",
     with("Authorization", "Token abc"), "header Authorization must be \"Bearer <token>\""},
    {"empty bearer token", "/v1/dictation/start", R"({"structure":"text"})", with("Authorization", "Bearer "),
     "header Authorization must be \"Bearer <token>\""},
    {"untrimmed bearer token", "/v1/dictation/start", R"({"structure":"text"})",
     with("Authorization", "Bearer  abc"), "header Authorization must be \"Bearer <token>\""},
    {"preview header on a batch call", "/v1/dictation/start", R"({"structure":"text"})",
     with("X-Parlendo-Preview", "realtime-v2"), "unexpected header X-Parlendo-Preview"},
    {"wrong preview header", "/v2/dictation/start", R"({"format":"text","surface":"app"})",
     with("X-Parlendo-Preview", "realtime-v1"), "header X-Parlendo-Preview must be realtime-v2"},
    // body shape
    {"an array", "/v1/dictation/start", R"(["text"])", clientHeaders(), "body must be a JSON object"},
    {"missing audio", "/v1/transcribe", R"({"mimeType":"audio/wav"})", clientHeaders(),
     "missing field audioBase64"},
    {"empty audio", "/v1/transcribe", R"({"audioBase64":"","mimeType":"audio/wav"})", clientHeaders(),
     "field audioBase64 is empty"},
    {"unpadded base64", "/v1/transcribe", R"({"audioBase64":"UklGRg","mimeType":"audio/wav"})",
     clientHeaders(), "field audioBase64 is not valid base64"},
    {"base64 with a line break", "/v1/transcribe", R"({"audioBase64":"UklG\nRg==","mimeType":"audio/wav"})",
     clientHeaders(), "field audioBase64 is not valid base64"},
    {"url-safe base64", "/v1/transcribe", R"({"audioBase64":"Ukl_Rg==","mimeType":"audio/wav"})",
     clientHeaders(), "field audioBase64 is not valid base64"},
    {"empty language on transcribe", "/v1/transcribe", std::string("{") + kAudio + R"(,"language":""})",
     clientHeaders(), "field language must not be empty"},
    {"null language", "/v1/transcribe", std::string("{") + kAudio + R"(,"language":null})", clientHeaders(),
     "field language must not be null"},
    {"number as mime type", "/v1/transcribe", R"({"audioBase64":"UklGRg==","mimeType":7})", clientHeaders(),
     "field mimeType must be a string"},
    {"unknown field", "/v1/transcribe", std::string("{") + kAudio + R"(,"structure":"text"})",
     clientHeaders(), "unexpected field structure"},
    {"unknown structure", "/v1/format", R"({"transcript":"a","structure":"Email","correctASRErrors":true})",
     clientHeaders(), "field structure must be one of text, email, notes, formal, social"},
    {"string as boolean", "/v1/format", R"({"transcript":"a","structure":"text","correctASRErrors":"true"})",
     clientHeaders(), "field correctASRErrors must be a boolean"},
    {"missing transcript", "/v1/format", R"({"structure":"text","correctASRErrors":true})", clientHeaders(),
     "missing field transcript"},
    {"missing structure", "/v1/transcribe-and-format", std::string("{") + kAudio + "}", clientHeaders(),
     "missing field structure"},
    {"missing custom words", "/v1/dictation/s/finalize",
     std::string("{") + kAudio + R"(,"structure":"text"})", clientHeaders(), "missing field customWords"},
    {"lower-case word id", "/v1/dictation/s/finalize",
     finalizeBody(R"({"id":"0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9","original":"a","replacement":"b"})"),
     clientHeaders(), "field customWords[0].id must be an upper-case UUID"},
    {"word without replacement", "/v1/dictation/s/finalize",
     finalizeBody(std::string(kWord) + R"(,{"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","original":"a"})"),
     clientHeaders(), "missing field customWords[1].replacement"},
    {"word with an extra key", "/v1/dictation/s/finalize",
     finalizeBody(R"({"id":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9","original":"a","replacement":"b","n":1})"),
     clientHeaders(), "unexpected field customWords[0].n"},
    {"word as text", "/v1/dictation/s/finalize", finalizeBody(R"("a")"), clientHeaders(),
     "field customWords[0] must be an object"},
    {"null custom words", "/v1/dictation/s/finalize",
     std::string("{") + kAudio + R"(,"structure":"text","customWords":null})", clientHeaders(),
     "field customWords must not be null"},
    {"broken session escape", "/v1/dictation/a%2/polish", R"({"structure":"text","correctASRErrors":true})",
     clientHeaders(), "session id in the path is not valid percent-encoding"},
    {"blank session id", "/v1/dictation/%20/polish", R"({"structure":"text","correctASRErrors":true})",
     clientHeaders(), "session id in the path is blank"},
    {"polish without correction flag", "/v1/dictation/s/polish", R"({"structure":"text"})", clientHeaders(),
     "missing field correctASRErrors"},
    {"realtime without surface", "/v2/dictation/start", R"({"format":"text"})", clientHeaders(),
     "missing field surface"},
    {"realtime with a null host", "/v2/dictation/start",
     R"({"format":"text","surface":"app","hostApp":null})", clientHeaders(),
     "field hostApp must not be null"},
};

// GoogleTest allows only letters, digits and underscores here, so "url-safe base64" becomes
// url_safe_base64. Labels that differ only in punctuation would collide. The cast is needed
// because `std::isalnum` is undefined for negative values.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (char c : info.param.what) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// Makes one test per row, named like
// Faults/RequestValidationTest.RejectsWith400NamingTheFault/no_content_type, so a single fault can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Faults, RequestValidationTest, ::testing::ValuesIn(kCases), caseName);

TEST(RequestValidationTest, ARejectedRequestLeavesTheQueuedReplyForTheNext) {
    StandinServer server(Mode::scripted);
    // The * stands for the session id, so this one entry matches both requests below, whose id is
    // s.
    server.enqueue("POST /v1/dictation/*/polish", {.status = 299, .body = "queued"});
    // Lacks correctASRErrors and is refused. Had it used up the queued reply, the complete request
    // after it would not get 299.
    EXPECT_EQ(post(server.port(), "/v1/dictation/s/polish", R"({"structure":"text"})").status, 400);
    const auto reply =
        post(server.port(), "/v1/dictation/s/polish", R"({"structure":"text","correctASRErrors":true})");
    EXPECT_EQ(reply.status, 299);
    EXPECT_EQ(reply.body, "queued");
}

TEST(RequestValidationTest, ReportsTheParserMessageForABodyThatIsNotJson) {
    StandinServer server(Mode::scripted);
    const auto reply = post(server.port(), "/v1/dictation/start", "{structure:text}");
    EXPECT_EQ(reply.status, 400);
    // Only the prefix is fixed, since the rest is the JSON parser's own wording.
    EXPECT_TRUE(json::parse(reply.body)["error"].get<std::string>().starts_with("body is not valid JSON: "));
}

TEST(RequestValidationTest, AcceptsEveryOptionalShapeTheClientsSend) {
    StandinServer server(Mode::scripted);
    // These bodies sit at the edge of what is valid: an empty transcript, an empty word list, and
    // an empty language on finalize, although transcribe refuses an empty language. The v2 route
    // names its structure "format" and takes optional fields that the refused v2 rows leave out.
    const std::vector<std::pair<std::string, std::string>> accepted = {
        {"/v1/transcribe", std::string("{") + kAudio + R"(,"language":"de"})"},
        {"/v1/format", R"({"transcript":"","structure":"social","correctASRErrors":false})"},
        {"/v1/dictation/s/finalize", finalizeBody("")},
        {"/v1/dictation/s/finalize", finalizeBody(kWord, R"(,"language":"")")},
        {"/v2/dictation/start",
         R"({"format":"email","hostApp":"org.example","languageHint":"en","surface":"app","clientSessionId":"c"})"},
    };
    for (const auto& [target, body] : accepted) {
        // No reply is queued here, so the 200 is the scripted server's own answer to a valid
        // request.
        EXPECT_EQ(post(server.port(), target, body).status, 200) << target << " " << body;
    }
    auto signedIn = with("Authorization", "Bearer token-1");
    signedIn.emplace_back("Content-Type", "application/json; charset=utf-8");
    // Matches name and value together, so only the plain Content-Type goes and the one with a
    // charset, added just before, stays. Erasing by name alone would remove both.
    std::erase_if(signedIn, [](const auto& h) {
        return h == std::pair<std::string, std::string>{"Content-Type", "application/json"};
    });
    EXPECT_EQ(post(server.port(), "/v1/dictation/start", R"({"structure":"text"})", signedIn).status, 200);
    // The preview header is fine on a v2 route with this value; the table shows it refused on v1
    // and with another value.
    EXPECT_EQ(post(server.port(), "/v2/dictation/start", R"({"format":"text","surface":"app"})",
                   with("X-Parlendo-Preview", "realtime-v2"))
                  .status,
              200);
}

TEST(RequestValidationTest, AnswersAnotherMethodWith405) {
    StandinServer server(Mode::scripted);
    // The `post` helpers always send POST, so this test writes its request text directly.
    testing::LoopbackConnection connection(server.port());
    connection.send(testing::requestText("GET", "/v1/transcribe", "", clientHeaders()));
    const auto reply = connection.read();
    EXPECT_EQ(reply.status, 405);
    // `read()` stores header names in lower case. `at` throws if the header is absent, which
    // GoogleTest reports as a failure.
    EXPECT_EQ(reply.headers.at("allow"), "POST");
    EXPECT_EQ(json::parse(reply.body), json::Json({{"error", "method GET is not allowed; use POST"}}));
}

}  // namespace
}  // namespace parlendo::standin
