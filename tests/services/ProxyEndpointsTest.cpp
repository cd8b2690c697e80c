/*
 * Calls the proxy's endpoint methods against the fixture's scripted loopback server and checks
 * what arrived there: the target, the JSON body and, where it matters, the HTTP method or a
 * header. A test makes its calls one after another, then takes the recorded requests once and
 * reads them by index, so the order of the calls is the order of the checks. Bodies are compared
 * as whole JSON values, so a member too many fails a test just as a missing one does.
 */
#include <gtest/gtest.h>

#include "ServicesFixture.h"
#include "support/Base64.h"

namespace parlendo {
namespace {

using Json = nlohmann::json;

class ProxyEndpointsTest : public ServicesFixture {
  protected:
    // The request's body with its audio checked against the WAV file and left out.
    static Json bodyWithoutAudio(const standin::RecordedRequest& request, const WavFile& wav) {
        Json body = bodyOf(request);
        Bytes expected(wav.size());
        wav.read(0, expected.data(), expected.size());
        EXPECT_EQ(base64Decode(body.at("audioBase64").get<std::string>()), expected);
        // With the long audio text gone, the rest can be compared whole with a short literal. A
        // body without the member never gets this far, because at() above throws and fails the
        // test.
        body.erase("audioBase64");
        return body;
    }

    // -1 as 16-bit PCM is FF FF, whose base64 is "////": the audio must still read back exactly.
    std::vector<float> samples = std::vector<float>(1600, -0.00004f);
    // Must stay below samples, since members are initialised in the order of their declaration.
    // The result is dereferenced unchecked, so samples and rate have to stay ones that encodeWAV
    // accepts.
    WavFile wav = *encodeWAV(samples, 16000.0);
};

TEST_F(ProxyEndpointsTest, TranscribeSendsALanguageOnlyWhenOneIsGiven) {
    proxy.transcribe(wav, "audio/wav", "de");
    // For this endpoint an empty language counts as none: the member is left out, just as for
    // nullopt.
    proxy.transcribe(wav, "audio/wav", "");
    proxy.transcribe(wav, "audio/wav", std::nullopt);
    const std::vector<standin::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/v1/transcribe");
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(bodyWithoutAudio(requests[0], wav), Json::parse(R"({"mimeType":"audio/wav","language":"de"})"));
    EXPECT_EQ(bodyWithoutAudio(requests[1], wav), Json::parse(R"({"mimeType":"audio/wav"})"));
    EXPECT_EQ(bodyWithoutAudio(requests[2], wav), Json::parse(R"({"mimeType":"audio/wav"})"));
    // Written as the platform encoder writes, "/" escaped (the audio's base64 text aside).
    EXPECT_NE(requests[0].body.find(R"("audio\/wav")"), std::string::npos);
}

TEST_F(ProxyEndpointsTest, FormatAndTranscribeAndFormatSendTheirFields) {
    // The blanks around the transcript must arrive untouched, and false must be sent as a value,
    // not dropped as a default.
    proxy.format("  three blanks   ", "email", false);
    // This call takes audio that is base64 text already and passes it on as given, where
    // transcribe encodes a WAV file itself.
    proxy.transcribeAndFormat("UklGRg==", "audio/wav", "notes");
    const std::vector<standin::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/format");
    EXPECT_EQ(
        bodyOf(requests[0]),
        Json::parse(R"({"transcript":"  three blanks   ","structure":"email","correctASRErrors":false})"));
    EXPECT_EQ(requests[1].target, "/v1/transcribe-and-format");
    EXPECT_EQ(bodyOf(requests[1]),
              Json::parse(R"({"audioBase64":"UklGRg==","mimeType":"audio/wav","structure":"notes"})"));
}

TEST_F(ProxyEndpointsTest, DictationSessionCallsSendTheirRecords) {
    // The record goes out with its identifier in upper case and its original word in lower case,
    // whatever the case given here; the replacement keeps its case and its sign.
    const WordReplacement word(*Uuid::parse("6f1c2a4e-0b1d-4c8e-9a3f-2d5e7b9c1a0f"), "Parlendo", "Parlendo™");
    proxy.startDictationSession("formal");
    // Unlike transcribe, finalize sends an empty language as an empty string; nullopt, in the next
    // call, is what leaves the member out.
    proxy.finalizeDictationSession("s-1", wav, "audio/wav", "", "formal", std::vector{word});
    proxy.finalizeDictationSession("s-1", wav, "audio/wav", std::nullopt, "text", {});
    proxy.polishDictationSession("s-1", "social", true);
    const std::vector<standin::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].target, "/v1/dictation/start");
    EXPECT_EQ(bodyOf(requests[0]), Json::parse(R"({"structure":"formal"})"));
    EXPECT_EQ(requests[1].target, "/v1/dictation/s-1/finalize");
    EXPECT_EQ(bodyWithoutAudio(requests[1], wav), Json::parse(R"({"mimeType":"audio/wav","language":"",
        "structure":"formal","customWords":[{"id":"6F1C2A4E-0B1D-4C8E-9A3F-2D5E7B9C1A0F","original":"parlendo",
        "replacement":"Parlendo™"}]})"));
    // An empty list of words is still sent, as an empty array.
    EXPECT_EQ(bodyWithoutAudio(requests[2], wav),
              Json::parse(R"({"mimeType":"audio/wav","structure":"text","customWords":[]})"));
    EXPECT_EQ(requests[3].target, "/v1/dictation/s-1/polish");
    EXPECT_EQ(bodyOf(requests[3]), Json::parse(R"({"structure":"social","correctASRErrors":true})"));
}

TEST_F(ProxyEndpointsTest, SessionIdentifiersAreEscapedAsOneSegment) {
    proxy.polishDictationSession(" id ", "text", true);
    // An unescaped slash, question mark or hash would end the segment and send the request to
    // another path. Dots and the equals sign stay as they are, which is harmless once the slashes
    // around them are %2F.
    proxy.polishDictationSession("../../v1/transcribe?x=1#", "text", true);
    const std::vector<standin::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v1/dictation/%20id%20/polish");
    EXPECT_EQ(requests[1].target, "/v1/dictation/..%2F..%2Fv1%2Ftranscribe%3Fx=1%23/polish");
    // The log holds the path before escaping, so a search for an identifier uses its plain form.
    EXPECT_EQ(entries("proxy.request.metrics").at(0).metadata.at("path"),
              PipelineLogValue::string("/v1/dictation/ id /polish"));
}

TEST_F(ProxyEndpointsTest, RealtimeStartLeavesOutAbsentFieldsAndAddsThePreviewHeaderOnRequest) {
    // The three nullopt arguments are the host app, the language hint and the client's session
    // identifier; none may appear in the body, not even as null.
    proxy.startRealtimeDictation("email", std::nullopt, std::nullopt, "desktop", std::nullopt, false);
    proxy.startRealtimeDictation("email", "com.apple.mail", "en", "desktop", "C-1", true);
    const std::vector<standin::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/v2/dictation/start");
    // The recorded headers are looked up by their lower-case names.
    EXPECT_EQ(requests[0].headers.count("x-parlendo-preview"), 0u);
    EXPECT_EQ(bodyOf(requests[0]), Json::parse(R"({"format":"email","surface":"desktop"})"));
    EXPECT_EQ(requests[1].headers.at("x-parlendo-preview"), "realtime-v2");
    EXPECT_EQ(bodyOf(requests[1]),
              Json::parse(R"({"format":"email","hostApp":"com.apple.mail","languageHint":"en",
        "surface":"desktop","clientSessionId":"C-1"})"));
}

}  // namespace
}  // namespace parlendo
