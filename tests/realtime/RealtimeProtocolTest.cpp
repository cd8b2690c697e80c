/*
 * Pins down the pure functions under the realtime client, without a server or a socket: cutting
 * and numbering audio frames, converting samples, reading server messages, and checking the start
 * reply and its stream URL. Most tests walk a table of inputs and expected results. Bad input ends
 * in one of two ways that callers can tell apart: a DecodingError when the text cannot be decoded,
 * and a ProxyError when it decodes but its content is refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "realtime/RealtimeProtocol.h"
#include "realtime/RealtimeStartReply.h"
#include "services/ProxyError.h"

namespace parlendo::realtime {
namespace {

// Built byte by byte, so zero bytes stay in the string, where a plain literal would end at the
// first one.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Exceptions that are not a ProxyError pass through and fail the test. When nothing is thrown the
// failure is already recorded, and the kind returned only gives the function a value.
ProxyError::Kind proxyKindOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ProxyError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no ProxyError";
    return ProxyError::Kind::networkError;
}

TEST(RealtimeProtocolTest, FrameLengthsSizesAndDurations) {
    // Lengths under 100 ms, zero and negative ones included, are raised to 100, and longer ones
    // are kept. A millisecond is 32 bytes (16 samples of 2 bytes), so 101 ms gives 3232.
    const struct {
        std::int64_t frameMs;
        std::int64_t frameMS;
        std::int64_t bytes;
    } lengths[] = {{20, 100, 3200}, {100, 100, 3200}, {101, 101, 3232}, {0, 100, 3200}, {-5, 100, 3200}};
    for (const auto& c : lengths) {
        EXPECT_EQ(frameLength(c.frameMs), c.frameMS) << c.frameMs;
        EXPECT_EQ(frameBytes(frameLength(c.frameMs)), c.bytes) << c.frameMs;
    }
    // The duration is bytes / 32 rounded down, then held between 1 and the frame length: 400 / 32
    // = 12.5 gives 12, 2 / 32 gives 0 and is raised to 1, and 9000 / 32 = 281 is cut to 100.
    EXPECT_EQ(frameDuration(3200, 100), 100u);
    EXPECT_EQ(frameDuration(400, 100), 12u);
    EXPECT_EQ(frameDuration(2, 100), 1u);       // one sample
    EXPECT_EQ(frameDuration(31, 100), 1u);      // under a millisecond
    EXPECT_EQ(frameDuration(9000, 100), 100u);  // a live tail larger than a frame
}

TEST(RealtimeProtocolTest, AudioFrameHeaderIsBigEndianWithTheFixedField) {
    // Each byte of the sequence and duration differs, so a swapped or shifted byte shows. The
    // header is 17 bytes: a leading 1, eight of sequence, four of duration and four of the fixed
    // field. The 16 bytes tried last are one too few and give no header.
    const std::string frame = audioFrame(0x0102030405060708ull, 0x0A0B0C0D, bytes({0x11, 0x22}));
    EXPECT_EQ(frame, bytes({0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x0A, 0x0B, 0x0C, 0x0D, 0,
                            0, 0, 1, 0x11, 0x22}));
    const std::optional<FrameHeader> header = readFrameHeader(frame);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->sequence, 0x0102030405060708ull);
    EXPECT_EQ(header->durationMs, 0x0A0B0C0Du);
    EXPECT_EQ(header->fixed, 1u);
    EXPECT_FALSE(readFrameHeader(frame.substr(0, 16)));
}

TEST(RealtimeProtocolTest, PcmConversionOfEdgeValues) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Samples are limited to the range -1 to 1, scaled by 32767 and cut toward zero: 0.5 gives
    // 16383.5 and so 16383. That makes -1.0 come out as -32767 and not -32768. NaN has no place in
    // the range and ends at the upper limit.
    const struct {
        float sample;
        std::int16_t pcm;
    } cases[] = {{-1.0f, -32767}, {0.5f, 16383}, {-0.5f, -16383}, {1.5f, 32767}, {1.0f, 32767}, {nan, 32767},
                 {-2.0f, -32767}, {inf, 32767},  {-inf, -32767},  {0.0f, 0},     {-0.0f, 0}};
    for (const auto& c : cases) EXPECT_EQ(pcm16Sample(c.sample), c.pcm) << c.sample;
    // Samples are little-endian, unlike the frame header: 16383 is 0x3FFF and goes out as FF 3F.
    EXPECT_EQ(pcm16Data(std::vector<float>{0.5f, -1.0f}), bytes({0xFF, 0x3F, 0x01, 0x80}));
    EXPECT_EQ(pcm16Data({}), "");
}

TEST(RealtimeProtocolTest, AckedSequenceReadsNumbersAndClampsTheOutOfRange) {
    // Fractions are cut toward zero, and anything but a number counts as 0, even "5".
    // 9223372036854775808 is one past the signed 64-bit maximum, and 18446744073709551615 would
    // turn into -1 if its unsigned value were simply cast. Clamping also avoids converting an
    // out-of-range double, which C++ leaves undefined.
    const struct {
        const char* message;
        std::int64_t expected;
    } cases[] = {
        {R"({"ackedSequence":7})", 7},
        {R"({"ackedSequence":4.9})", 4},
        {R"({"ackedSequence":-4.9})", -4},
        {R"({"ackedSequence":"5"})", 0},
        {R"({"ackedSequence":null})", 0},
        {R"({})", 0},
        {R"({"ackedSequence":1e300})", std::numeric_limits<std::int64_t>::max()},
        {R"({"ackedSequence":-1e300})", std::numeric_limits<std::int64_t>::min()},
        {R"({"ackedSequence":9223372036854775808})", std::numeric_limits<std::int64_t>::max()},
        {R"({"ackedSequence":18446744073709551615})", std::numeric_limits<std::int64_t>::max()},
        {R"({"ackedSequence":9.3e18})", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases) EXPECT_EQ(ackedSequence(json::parse(c.message)), c.expected) << c.message;
    // NaN cannot come from JSON text but can from a built value.
    EXPECT_EQ(ackedSequence(json::Json{{"ackedSequence", std::nan("")}}), 0);
}

TEST(RealtimeProtocolTest, StreamErrorTexts) {
    // A missing or non-text code becomes unknown_error. A missing message gets a default text, but
    // a blank one is trimmed to nothing and stays empty. The type is compared with case, so
    // "Error" is no error.
    const struct {
        const char* message;
        std::optional<std::string> error;  // the description of the 409, none when no error
    } cases[] = {
        {R"({"type":"error"})",
         "Upstream error (409): Realtime V2 stream error [unknown_error]: Unknown realtime stream error"},
        {R"({"type":"session.error","code":"  busy \n","message":" Try later. "})",
         "Upstream error (409): Realtime V2 stream error [busy]: Try later."},
        {R"({"type":"error","code":7,"message":"   "})",
         "Upstream error (409): Realtime V2 stream error [unknown_error]: "},
        {R"({"type":"Error","code":"x"})", std::nullopt},
        {R"({"type":5})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            checkStreamError(json::parse(c.message));
            // Reached when nothing was thrown, which is right only for rows without an expected
            // text; a throw on such a row fails the comparison below.
            EXPECT_FALSE(c.error) << c.message;
        } catch (const ProxyError& error) {
            EXPECT_EQ(error.kind(), ProxyError::Kind::upstreamError);
            EXPECT_EQ(error.status(), 409);
            EXPECT_EQ(std::optional<std::string>(error.what()), c.error) << c.message;
        }
    }
    EXPECT_EQ(uploadGapText(json::parse(R"({"type":"audio.nack","expectedSequence":3})")),
              R"(Realtime V2 upload gap: {"type":"audio.nack","expectedSequence":3})");
}

TEST(RealtimeProtocolTest, ServerMessagesMustBeJsonObjects) {
    EXPECT_EQ(parseServerMessage(R"({"type":"audio.ack"})")["type"], "audio.ack");
    // An array parses as JSON but is refused as a reply, while broken text and bare values count
    // as decoding failures. So does 1e400, which is too large for a double.
    EXPECT_EQ(proxyKindOf([] { parseServerMessage("[1,2]"); }), ProxyError::Kind::invalidResponse);
    for (const char* notAnObject : {"not json", "42", "\"text\"", "", "{\"ackedSequence\":1e400}"})
        EXPECT_THROW(parseServerMessage(notAnObject), DecodingError) << notAnObject;
    // The slash in the token is expected in its escaped form; in the raw string the backslash is
    // part of the output.
    EXPECT_EQ(helloMessage("tok/1"), R"({"type":"session.hello","resumeToken":"tok\/1"})");
    EXPECT_EQ(flushMessage(), R"({"type":"segment.flush","segmentIndex":1})");
    EXPECT_EQ(endMessage(), R"({"type":"session.end"})");
}

TEST(RealtimeProtocolTest, StreamUrlsMustBeAbsoluteWebSocketUrlsThatKeepTls) {
    const char* httpsBase = "https://dictation.parlendo.app";
    const char* httpBase = "http://127.0.0.1:8080";
    // http and https are rewritten to ws and wss, the query is kept and the fragment dropped. With
    // an https base the stream must use TLS too. Refused are other schemes, relative URLs, a
    // missing host, user details, spaces, and ports outside 1 to 65535.
    const struct {
        const char* url;
        const char* base;
        std::optional<std::string> accepted;
    } cases[] = {
        {"wss://rt.example.com/v2/s/1?x=1#frag", httpsBase, "wss://rt.example.com/v2/s/1?x=1"},
        {"https://rt.example.com:8443/s", httpsBase, "wss://rt.example.com:8443/s"},
        {"ws://127.0.0.1:9/s", httpBase, "ws://127.0.0.1:9/s"},
        {"HTTP://127.0.0.1:9", httpBase, "ws://127.0.0.1:9"},
        {"ws://[::1]:9/s", httpBase, "ws://[::1]:9/s"},
        {"ws://rt.example.com/s", httpsBase, std::nullopt},    // would drop TLS
        {"http://rt.example.com/s", httpsBase, std::nullopt},  // likewise
        {"ftp://rt.example.com/s", httpBase, std::nullopt},
        {"/v2/stream/1", httpBase, std::nullopt},
        {"ws:///s", httpBase, std::nullopt},
        {"ws://user:pw@host/s", httpBase, std::nullopt},
        {"ws://host:0/s", httpBase, std::nullopt},
        {"ws://host:70000/s", httpBase, std::nullopt},
        {"ws://host/a b", httpBase, std::nullopt},
        {"", httpBase, std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<StreamEndpoint> endpoint = parseStreamUrl(c.url, c.base);
        EXPECT_EQ(endpoint ? std::optional<std::string>(endpoint->url) : std::nullopt, c.accepted) << c.url;
    }
    const std::optional<StreamEndpoint> endpoint = parseStreamUrl("wss://rt.example.com?x=1", httpsBase);
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->port, 443);
    // The path is filled in with a slash, since an HTTP request target cannot start with the
    // query.
    EXPECT_EQ(endpoint->target, "/?x=1");
}

TEST(RealtimeProtocolTest, StartRepliesAreDecodedThenValidatedInOrder) {
    const char* base = "http://127.0.0.1:8080";
    // The values are pasted in unescaped, so "\\n" in a case below reaches the decoder as a JSON
    // newline escape. The transport is raw JSON.
    const auto reply = [](const std::string& sessionId, const std::string& url, const std::string& token,
                          const std::string& transport) {
        return R"({"sessionId":")" + sessionId + R"(","streamUrl":")" + url + R"(","resumeToken":")" + token +
               R"(","transport":)" + transport + "}";
    };
    const StartReply ok =
        decodeStartReply(reply(" s1 ", "http://127.0.0.1:9/x", "r", R"({"frameMs":20})"), base);
    // The surrounding spaces of the id are kept, though an id of nothing but blanks is refused
    // below. The 20 ms asked for become 100.
    EXPECT_EQ(ok.session, (RealtimeDictationV2Session{" s1 ", "ws://127.0.0.1:9/x", "r", 100}));
    EXPECT_EQ(ok.receivedStreamUrl, "http://127.0.0.1:9/x");

    // A decoding failure comes before any validation, and the validations in their order.
    EXPECT_THROW(decodeStartReply(reply("  ", "::", "  ", R"({})"), base), DecodingError);
    EXPECT_THROW(decodeStartReply(reply("s", "ws://h/x", "r", R"({"frameMs":100.5})"), base), DecodingError);
    EXPECT_THROW(decodeStartReply(R"({"sessionId":"s","streamUrl":"ws://h/x","resumeToken":"r"})", base),
                 DecodingError);
    const struct {
        std::string body;
    } invalid[] = {
        {reply(" ", "not a url", " ", R"({"frameMs":100})")},
        {reply(" \\n", "ws://h/x", "r", R"({"frameMs":100})")},
        {reply("s", "ws://h/x", "\\t", R"({"frameMs":100})")},
        {reply("s", "ws://h/x", "r", R"({"frameMs":4294967296})")},  // past the 32-bit duration field
    };
    for (const auto& c : invalid)
        EXPECT_EQ(proxyKindOf([&] { decodeStartReply(c.body, base); }), ProxyError::Kind::invalidResponse)
            << c.body;
    // 4294967295 is the largest value the 32-bit duration field holds, one below the refused case.
    EXPECT_EQ(
        decodeStartReply(reply("s", "ws://h/x", "r", R"({"frameMs":4294967295})"), base).session.frameMS,
        4294967295);
}

}  // namespace
}  // namespace parlendo::realtime
