/*
 * Feeds reply bodies as literals to the parser's functions and compares the payloads or errors
 * that come back; no request is made. Text replies come in two shapes, a flat object and a legacy
 * one with nested candidates, and parseText tries the flat one first. The session functions know
 * the flat shape alone and report every bad body tested here as invalidResponse, where parseText
 * can also throw DecodingError. The functions differ in what they trim, so a change to one should
 * not be copied to the others unchecked.
 */
#include <gtest/gtest.h>

#include "services/ProxyError.h"
#include "services/ProxyResponseParser.h"

namespace parlendo {
namespace {

using Text = std::optional<std::string>;

// The expected fields are text, raw text, language and audio seconds. The text is trimmed but a
// raw text in the reply is not; the fallback stands in when it is absent or null. A negative
// length is dropped without spoiling the reply, while one given as a string makes the flat shape
// fail as a whole, so "x" is lost and "y" is used.
TEST(ProxyResponseParserTest, ParseTextReadsEitherReplyShape) {
    const struct {
        const char* body;
        Text fallback;
        ProxyTextPayload expected;
    } cases[] = {
        {R"({"text":"  Hello.\n","language":"en","audioSeconds":2})", "sent", {"Hello.", "sent", "en", 2.0}},
        {R"({"text":"Hi","rawText":"  hi  ","audioSeconds":1.5,"extra":[1]})",
         "sent",
         {"Hi", "  hi  ", {}, 1.5}},
        {R"({"text":"Hi","rawText":null,"language":null})", std::nullopt, {"Hi", {}, {}, {}}},
        {R"({"text":"Hi","audioSeconds":-1})", std::nullopt, {"Hi", {}, {}, {}}},
        // A blank text falls through to the legacy shape: first non-blank part, trimmed.
        {R"({"text":" ","candidates":[{"content":{"parts":[{"text":" "},{"text":" second "}]}}]})",
         "sent",
         {"second", "sent", {}, {}}},
        {R"({"candidates":[{"content":{"parts":[{}]}},{"content":{"parts":[{"text":"b"}]}}],"rawText":"r"})",
         "sent",
         {"b", "r", {}, {}}},
        // A wrong type in the first shape also falls through.
        {R"({"text":"x","audioSeconds":"2","candidates":[{"content":{"parts":[{"text":"y"}]}}]})",
         std::nullopt,
         {"y", {}, {}, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProxyResponseParser::parseText(c.body, c.fallback), c.expected) << c.body;
    }
}

TEST(ProxyResponseParserTest, ParseTextFailsWithTheLegacyDecodingErrorOrInvalidResponse) {
    // The legacy shape must decode completely: a second candidate without parts spoils the reply
    // although the first holds a usable text.
    for (const char* body : {R"({"text":"   "})", "not json", "", R"({"candidates":{}})",
                             R"({"candidates":[{"content":{"parts":[{"text":"a"}]}},{"content":{}}]})",
                             R"({"candidates":[],"rawText":7})"}) {
        EXPECT_THROW(ProxyResponseParser::parseText(body, std::nullopt), DecodingError) << body;
    }
    // Here the legacy shape decodes but holds no text, which is a different failure from a body
    // that cannot be read.
    for (const char* body :
         {R"({"candidates":[]})", R"({"candidates":[{"content":{"parts":[{"text":" \n"}]}}]})"}) {
        try {
            ProxyResponseParser::parseText(body, std::nullopt);
            // Without this a call that returns normally would pass, since the check of the kind
            // sits in the handler.
            ADD_FAILURE() << body;
        } catch (const ProxyError& error) {
            EXPECT_EQ(error.kind(), ProxyError::Kind::invalidResponse) << body;
        }
    }
}

TEST(ProxyResponseParserTest, ParseSessionStartKeepsTheIdentifierAsWritten) {
    // The expected value needs its own parentheses because the macro would split a bare brace list
    // at its commas.
    EXPECT_EQ(ProxyResponseParser::parseSessionStart(R"({"sessionId":" s1 ","status":"started"})"),
              (ProxySessionStartPayload{" s1 ", "started", std::nullopt}));
    EXPECT_EQ(
        ProxyResponseParser::parseSessionStart(R"({"sessionId":"s","status":"ok","structure":"email"})"),
        (ProxySessionStartPayload{"s", "ok", "email"}));
    // Blanks around an identifier are kept, but an identifier of nothing else is refused. The
    // optional structure may be absent, yet not of a wrong type.
    for (const char* body :
         {R"({"sessionId":"s1"})", R"({"sessionId":" \n","status":"ok"})", R"({"sessionId":5,"status":"ok"})",
          R"({"sessionId":"s","status":"ok","structure":1})", "[]", "<html>"}) {
        try {
            ProxyResponseParser::parseSessionStart(body);
            ADD_FAILURE() << body;
        } catch (const ProxyError& error) {
            EXPECT_EQ(error.kind(), ProxyError::Kind::invalidResponse) << body;
        }
    }
}

TEST(ProxyResponseParserTest, ParseSessionTextTrimsAndFallsBack) {
    // The expected fields are identifier, status, text, raw text, language and audio seconds. Here
    // everything is trimmed, the identifier and the fallback included. A raw text that is present
    // but blank becomes an empty string and keeps "fb" out; only an absent one lets the fallback
    // in. A length of 0 is possible and stays.
    const struct {
        const char* body;
        Text fallback;
        ProxySessionTextPayload expected;
    } cases[] = {
        {R"({"sessionId":" s ","text":" T \n","rawText":" r ","language":" en ","audioSeconds":3,"status":"done"})",
         std::nullopt,
         {"s", "done", "T", "r", "en", 3.0}},
        {R"({"sessionId":"s","text":"T","rawText":"  "})", "fb", {"s", {}, "T", "", {}, {}}},
        {R"({"sessionId":"s","text":"T"})", std::nullopt, {"s", {}, "T", {}, {}, {}}},
        {R"({"sessionId":"s","text":"T"})", " fb ", {"s", {}, "T", "fb", {}, {}}},
        // A length no recording can have is dropped, and the caller measures its own.
        {R"({"sessionId":"s","text":"T","audioSeconds":-1e308})", std::nullopt, {"s", {}, "T", {}, {}, {}}},
        {R"({"sessionId":"s","text":"T","audioSeconds":1e12})", std::nullopt, {"s", {}, "T", {}, {}, {}}},
        {R"({"sessionId":"s","text":"T","audioSeconds":0})", std::nullopt, {"s", {}, "T", {}, {}, 0.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProxyResponseParser::parseSessionText(c.body, c.fallback), c.expected) << c.body;
    }
    // A number out of range is dropped, as above, but a length given as a string makes the whole
    // reply invalid.
    for (const char* body :
         {R"({"sessionId":"s"})", R"({"sessionId":"s","text":" \n "})", R"({"sessionId":" ","text":"t"})",
          R"({"text":"t"})", R"({"sessionId":"s","text":"t","audioSeconds":"3"})", "\xff"}) {
        try {
            ProxyResponseParser::parseSessionText(body, std::nullopt);
            ADD_FAILURE() << body;
        } catch (const ProxyError& error) {
            EXPECT_EQ(error.kind(), ProxyError::Kind::invalidResponse) << body;
        }
    }
}

}  // namespace
}  // namespace parlendo
