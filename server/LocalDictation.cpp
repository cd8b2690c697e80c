/*
 * Answers the dictation endpoints with a local speech recogniser. Starting a session, polishing
 * and formatting are answered within handle, while requests with audio go to workers_ and are
 * answered when recognition ends. Sessions tie the steps together: start creates one, finalize
 * stores its transcript and polish reads that transcript. The session map is guarded by mutex_,
 * which is not held during recognition or polishing. Failures inside the work travel as exceptions
 * and become error replies in answerLater.
 */
#include "server/LocalDictation.h"

#include <fmt/format.h>

#include <fstream>

#include "server/CustomWords.h"
#include "server/JsonReply.h"
#include "server/WavReader.h"
#include "support/Base64.h"
#include "support/Text.h"
#include "support/Uuid.h"

namespace parlendo::standin {

namespace {

constexpr std::uint32_t kSampleRate = 16000;
constexpr const char* kLanguage = "en";

// The whole type is compared, without case: "Audio/WAV" passes, but a type with parameters after a
// semicolon does not.
bool isWavMimeType(std::string_view mimeType) {
    const std::string type = text::lowercased(mimeType);
    return type == "audio/wav" || type == "audio/x-wav" || type == "audio/wave";
}

ScriptedReply noSpeech(std::string message) {
    return jsonReply(422, {{"error", "no_speech"}, {"message", std::move(message)}});
}

// Checks nothing itself: the body must already hold customWords, with a string original and
// replacement in each entry.
std::vector<CustomWord> customWordsOf(const json::Json& body) {
    std::vector<CustomWord> words;
    for (const auto& word : body["customWords"]) {
        words.push_back({word["original"].get<std::string>(), word["replacement"].get<std::string>()});
    }
    return words;
}

}  // namespace

LocalDictation::LocalDictation(std::shared_ptr<SpeechRecognizer> recognizer,
                               std::optional<std::filesystem::path> keepAudioFolder)
    : recognizer_(std::move(recognizer)), keepAudioFolder_(std::move(keepAudioFolder)) {}

LocalDictation::~LocalDictation() {
    // The queued work uses this object through its this pointer, so the workers are shut down
    // before the members are destroyed.
    shutdown();
}

void LocalDictation::shutdown() {
    workers_.shutdown();
}

// Either responds before returning or hands the request to a worker. Breaking out of the switch
// means the request carries audio to recognise.
void LocalDictation::handle(Endpoint endpoint, CheckedRequest request, Responder respond) {
    switch (endpoint) {
        case Endpoint::dictationStart:
            return respond(startSession(request));
        case Endpoint::dictationPolish:
            return respond(polishSession(request));
        case Endpoint::format:
            return respond(format(request));
        case Endpoint::realtimeStart:  // the realtime streams answer it before it comes here
            return respond(errorReply(500, "realtime sessions are not answered here"));
        case Endpoint::dictationFinalize: {
            std::lock_guard lock(mutex_);
            // Looked up before any audio work, so an unknown session gets its 404 at once instead
            // of after a full recognition.
            if (!sessions_.contains(request.sessionId)) {
                return respond(errorReply(404, fmt::format("unknown session {}", request.sessionId)));
            }
            break;
        }
        case Endpoint::transcribe:
        case Endpoint::transcribeAndFormat:
            break;
    }
    // Held by a shared pointer because copying a std::function copies its captures; that way a
    // copy shares the recording instead of duplicating it.
    auto shared = std::make_shared<CheckedRequest>(std::move(request));
    answerLater(std::move(respond), [this, endpoint, shared](std::stop_token stop) {
        return recognizeAndReply(endpoint, *shared, stop);
    });
}

// Runs the work on a worker and turns its outcome into one reply. RequestRejected keeps its own
// status, such as 415 for an unsupported type, and other standard exceptions become 500. A
// cancelled request gets no reply at all.
void LocalDictation::answerLater(Responder respond, std::function<ScriptedReply(std::stop_token)> work) {
    workers_.start([respond = std::move(respond), work = std::move(work)](std::stop_token stop) {
        ScriptedReply reply;
        try {
            reply = work(stop);
        } catch (const CancellationError&) {
            return;  // the server is stopping; its connections are closed already
        } catch (const RequestRejected& rejected) {
            reply = errorReply(rejected.status(), rejected.what());
        } catch (const std::exception& e) {
            reply = errorReply(500, e.what());
        }
        respond(std::move(reply));
    });
}

ScriptedReply LocalDictation::startSession(const CheckedRequest& request) {
    const std::string id = Uuid::random().lower();
    {
        std::lock_guard lock(mutex_);
        // The new session has no transcript yet, which polishSession reports as 409 until a
        // finalize succeeds.
        sessions_.emplace(id, Session{});
    }
    return jsonReply(200,
                     {{"sessionId", id}, {"status", "started"}, {"structure", request.body["structure"]}});
}

// Tells an unknown session (404) from one without a transcript (409). The session is left as it
// is, so it can be polished again.
ScriptedReply LocalDictation::polishSession(const CheckedRequest& request) {
    std::optional<std::string> transcript;
    {
        std::lock_guard lock(mutex_);
        const auto it = sessions_.find(request.sessionId);
        if (it == sessions_.end())
            return errorReply(404, fmt::format("unknown session {}", request.sessionId));
        // Copied so that the polishing below runs without the lock and a finalize at the same
        // moment can't change the text in use.
        transcript = it->second.transcript;
    }
    if (!transcript)
        return errorReply(409, fmt::format("session {} is not finalized yet", request.sessionId));
    const std::string polished = polisher_.polish(*transcript, request.body["structure"].get<std::string>());
    return jsonReply(200, {{"sessionId", request.sessionId},
                           {"status", "polished"},
                           {"text", polished},
                           {"rawText", *transcript}});
}

// Uses no session, only the transcript in the request. Text that polishes away to nothing is
// answered with 422, as silence is.
ScriptedReply LocalDictation::format(const CheckedRequest& request) const {
    const auto& transcript = request.body["transcript"].get_ref<const std::string&>();
    const std::string polished = polisher_.polish(transcript, request.body["structure"].get<std::string>());
    if (polished.empty()) return noSpeech("There is no text to format.");
    return jsonReply(200, {{"text", polished}, {"rawText", transcript}});
}

// Turns the recording into text and words the reply for the endpoint. It runs on a worker, so
// exceptions from hear pass through to answerLater.
ScriptedReply LocalDictation::recognizeAndReply(Endpoint endpoint, const CheckedRequest& request,
                                                std::stop_token stop) {
    Heard heard = hear(request.body, stop);
    if (endpoint == Endpoint::dictationFinalize) {
        // Done before the blank check on purpose of order: if the transcript is "um" and the list
        // replaces "um" with nothing, the reply is 422 and the session's transcript isn't touched.
        heard.transcript = applyCustomWords(heard.transcript, customWordsOf(request.body));
    }
    if (text::trimWhitespaceAndNewlines(heard.transcript).empty()) {
        return noSpeech("No speech was recognised in the recording.");
    }
    switch (endpoint) {
        case Endpoint::dictationFinalize: {
            std::lock_guard lock(mutex_);
            // Looked up afresh, because the lock was released after the check in handle and no
            // iterator was kept. A repeated finalize overwrites the earlier transcript.
            const auto it = sessions_.find(request.sessionId);
            if (it == sessions_.end())
                return errorReply(404, fmt::format("unknown session {}", request.sessionId));
            it->second.transcript = heard.transcript;
            return jsonReply(200, {{"sessionId", request.sessionId},
                                   {"status", "transcribed"},
                                   {"text", heard.transcript},
                                   {"language", kLanguage},
                                   {"audioSeconds", heard.seconds}});
        }
        case Endpoint::transcribeAndFormat:
            return jsonReply(
                200,
                {{"text", polisher_.polish(heard.transcript, request.body["structure"].get<std::string>())},
                 {"rawText", heard.transcript},
                 {"language", kLanguage},
                 {"audioSeconds", heard.seconds}});
        // Only transcribe gets here; handle has already answered the remaining endpoints.
        default:
            return jsonReply(
                200, {{"text", heard.transcript}, {"language", kLanguage}, {"audioSeconds", heard.seconds}});
    }
}

// Checks the recording from the outside in: type, base64, WAV structure, then sample format. Each
// failure throws RequestRejected, so the recogniser sees only 16 kHz mono samples.
LocalDictation::Heard LocalDictation::hear(const json::Json& body, std::stop_token stop) const {
    const auto& mimeType = body["mimeType"].get_ref<const std::string&>();
    if (!isWavMimeType(mimeType)) {
        throw RequestRejected(415, fmt::format("mimeType {} is not supported; send audio/wav", mimeType));
    }
    const auto bytes = base64Decode(body["audioBase64"].get_ref<const std::string&>());
    if (!bytes) throw RequestRejected(400, "field audioBase64 is not valid base64");
    // Kept before parsing, so that a recording readWav refuses can still be looked at afterwards.
    keep(*bytes);
    WavAudio audio;
    try {
        audio = readWav(*bytes);
    } catch (const WavError& e) {
        throw RequestRejected(400, fmt::format("audio is not a readable WAV file: {}", e.what()));
    }
    if (audio.sampleRate != kSampleRate || audio.channels != 1) {
        throw RequestRejected(400, fmt::format("audio must be 16 kHz mono; got {} Hz with {} channels",
                                               audio.sampleRate, audio.channels));
    }
    // With one channel each sample is one frame, so 40000 samples make 40000 / 16000 = 2.5
    // seconds.
    const double seconds = static_cast<double>(audio.samples.size()) / kSampleRate;
    return {recognizer_->recognize(audio.samples, stop), seconds};
}

void LocalDictation::keep(const Bytes& wav) const {
    if (!keepAudioFolder_) return;
    // The number is taken once and names the file: 7 gives "0007.wav", and from 10000 on the name
    // simply gets longer.
    const int number = ++keptCount_;
    std::ofstream file(*keepAudioFolder_ / fmt::format("{:04}.wav", number), std::ios::binary);
    // The stream isn't set to throw, so a failed write doesn't stop the recognition.
    file.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()));
}

}  // namespace parlendo::standin
