#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "services/EncodingTime.h"
#include "services/HttpTransport.h"
#include "services/WavFile.h"
#include "storage/WordReplacement.h"
#include "support/Error.h"

namespace parlendo {

// A request body that cannot be written as JSON: one of its texts is not valid UTF-8.
class EncodingError : public Error {
  public:
    EncodingError()
        : Error("Swift.EncodingError", 0,
                "The data couldn\u2019t be written because it isn\u2019t in the correct format.") {}
};

// The JSON bodies of the dictation server's calls, written as the platform's encoder writes them
// ("/" as "\/"), except for the WAV audio's base64 text, whose "/" stay plain; optional members
// are left out when absent, never sent as null. Each throws EncodingError when a text cannot be
// encoded. The order of members has no meaning to the server; the audio comes last, so that a
// body with a WAV file is written while it is sent: its exact length is known up front and the
// samples are converted into its base64 text as the transport asks for each part.
namespace requestbody {

// {"mimeType", "language" (only when given and not empty), "audioBase64"}.
std::shared_ptr<const HttpBodySource> transcribe(const WavFile& audio, std::string_view mimeType,
                                                 std::optional<std::string_view> language);
// {"transcript", "structure", "correctASRErrors"}.
std::string format(std::string_view transcript, std::string_view structure, bool correctASRErrors);
// {"mimeType", "structure", "audioBase64" (the text as given)}.
std::string transcribeAndFormat(std::string_view audioBase64, std::string_view mimeType,
                                std::string_view structure);
// {"structure"}.
std::string dictationStart(std::string_view structure);
// {"mimeType", "language" (only when given, the empty text included), "structure", "customWords"
// (each {"id", "original", "replacement"}; always present), "audioBase64"}. The time spent
// converting samples is added to encoding when given.
std::shared_ptr<const HttpBodySource> dictationFinalize(const WavFile& audio, std::string_view mimeType,
                                                        std::optional<std::string_view> language,
                                                        std::string_view structure,
                                                        std::span<const WordReplacement> customWords,
                                                        EncodingTime* encoding = nullptr);
// {"structure", "correctASRErrors"}.
std::string dictationPolish(std::string_view structure, bool correctASRErrors);
// {"format", "hostApp"?, "languageHint"?, "surface", "clientSessionId"?}.
std::string realtimeStart(std::string_view format, std::optional<std::string_view> hostApp,
                          std::optional<std::string_view> languageHint, std::string_view surface,
                          std::optional<std::string_view> clientSessionId);

}  // namespace requestbody
}  // namespace parlendo
