/*
 * Builds the JSON bodies of the dictation server's requests. Each builder fills a JSON object and
 * passes it through encoded, and the bodies without audio are finished at that point. For audio,
 * the closing brace of the encoded members is cut off and the audioBase64 member is written by
 * hand: at once when the base64 text is already there, or through a WavJsonBody that is given the
 * text up to the value's opening quote and the WAV file.
 */
#include "services/ProxyRequestBodies.h"

#include <algorithm>

#include "services/WavJsonBody.h"
#include "support/Json.h"

namespace parlendo::requestbody {
namespace {

constexpr std::string_view kAudioKey = "\"audioBase64\":";

// json::encode reports failure by an empty optional. Throwing here lets withAudio and withWavAudio
// count on a complete object whose last character is the closing brace.
std::string encoded(const json::Json& value) {
    std::optional<std::string> text = json::encode(value);
    if (!text) throw EncodingError();
    return std::move(*text);
}

// The members, then "audioBase64" with a value of valueLength bytes that appendValue writes
// (quotes included), in one buffer reserved once.
template <typename AppendValue>
std::string withAudio(const json::Json& members, std::size_t valueLength, AppendValue&& appendValue) {
    const std::string head = encoded(members);  // "{...}"
    std::string body;
    // The two single bytes are for the comma and the new closing brace. With {"a":"b"} (9 bytes),
    // the 14-byte key and a 6-byte value this reserves 31 bytes, and 30 are written because the
    // old brace is dropped.
    body.reserve(head.size() + 1 + kAudioKey.size() + valueLength + 1);
    body.append(head, 0, head.size() - 1);
    // An empty object encodes as "{}", and a comma after its brace would make the body invalid
    // JSON.
    if (!members.empty()) body += ',';
    body += kAudioKey;
    appendValue(body);
    body += '}';
    return body;
}

// The audio's base64 goes in as it is: its "/" unescaped, which JSON reads as the same string,
// so the body's size is known before the samples are converted, as it is sent.
std::shared_ptr<const HttpBodySource> withWavAudio(const json::Json& members, const WavFile& audio,
                                                   EncodingTime* encoding) {
    std::string head = encoded(members);  // "{...}"
    head.pop_back();
    if (!members.empty()) head += ',';
    head += kAudioKey;
    head += '"';
    // The head stops just inside the open string, so the base64 text, the closing quote and the
    // closing brace are left to WavJsonBody.
    return std::make_shared<const WavJsonBody>(std::move(head), audio, encoding);
}

}  // namespace

std::shared_ptr<const HttpBodySource> transcribe(const WavFile& audio, std::string_view mimeType,
                                                 std::optional<std::string_view> language) {
    json::Json members = json::Json::object();
    members["mimeType"] = mimeType;
    if (language && !language->empty()) members["language"] = *language;
    return withWavAudio(members, audio, nullptr);
}

std::string format(std::string_view transcript, std::string_view structure, bool correctASRErrors) {
    json::Json body = json::Json::object();
    body["transcript"] = transcript;
    body["structure"] = structure;
    body["correctASRErrors"] = correctASRErrors;
    return encoded(body);
}

std::string transcribeAndFormat(std::string_view audioBase64, std::string_view mimeType,
                                std::string_view structure) {
    json::Json members = json::Json::object();
    members["mimeType"] = mimeType;
    members["structure"] = structure;
    // Base64 text needs no escapes but "\/"; any other text still encodes correctly, only with
    // the buffer growing once more.
    const auto slashes = static_cast<std::size_t>(std::ranges::count(audioBase64, '/'));
    // The added 2 is for the quotes: "a/b/" has 4 characters and 2 slashes, which gives 8 bytes
    // for "a\/b\/" in its quotes.
    return withAudio(members, audioBase64.size() + slashes + 2, [&audioBase64](std::string& body) {
        if (!json::appendString(body, audioBase64)) throw EncodingError();
    });
}

std::string dictationStart(std::string_view structure) {
    json::Json body = json::Json::object();
    body["structure"] = structure;
    return encoded(body);
}

std::shared_ptr<const HttpBodySource> dictationFinalize(const WavFile& audio, std::string_view mimeType,
                                                        std::optional<std::string_view> language,
                                                        std::string_view structure,
                                                        std::span<const WordReplacement> customWords,
                                                        EncodingTime* encoding) {
    json::Json members = json::Json::object();
    members["mimeType"] = mimeType;
    // Only presence is tested here, while transcribe also drops an empty language, so the two
    // conditions are not interchangeable.
    if (language) members["language"] = *language;
    members["structure"] = structure;
    // Starting from an explicit array keeps the member an array when customWords is empty.
    json::Json words = json::Json::array();
    for (const WordReplacement& word : customWords) words.push_back(word.toJson());
    members["customWords"] = std::move(words);
    return withWavAudio(members, audio, encoding);
}

std::string dictationPolish(std::string_view structure, bool correctASRErrors) {
    json::Json body = json::Json::object();
    body["structure"] = structure;
    body["correctASRErrors"] = correctASRErrors;
    return encoded(body);
}

std::string realtimeStart(std::string_view format, std::optional<std::string_view> hostApp,
                          std::optional<std::string_view> languageHint, std::string_view surface,
                          std::optional<std::string_view> clientSessionId) {
    json::Json body = json::Json::object();
    body["format"] = format;
    if (hostApp) body["hostApp"] = *hostApp;
    if (languageHint) body["languageHint"] = *languageHint;
    body["surface"] = surface;
    if (clientSessionId) body["clientSessionId"] = *clientSessionId;
    return encoded(body);
}

}  // namespace parlendo::requestbody
