/*
 * Feeds 16-bit samples to one PocketSphinx decoder in pieces and returns the text it settled on.
 * The constructor loads the models once, and each recognition then runs under the mutex as a full
 * start, process, end and read cycle on that decoder. Every way out after a successful start ends
 * the utterance, which leaves the decoder ready for the next caller.
 */
#include "server/PocketSphinxRecognizer.h"

#include <pocketsphinx.h>

#include <fmt/format.h>

#include "server/StandinServer.h"

namespace parlendo::standin {

namespace {

// Checking the stop token once per second of audio keeps cancellation prompt.
constexpr std::size_t kChunkSamples = 16000;

}  // namespace

struct PocketSphinxRecognizer::Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;

    // The decoder goes first because it was built from the config. Either pointer may still be
    // null when the constructor throws halfway, hence the two checks.
    ~Decoder() {
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }
};

PocketSphinxRecognizer::PocketSphinxRecognizer(const std::filesystem::path& modelDirectory)
    : decoder_(std::make_unique<Decoder>()) {
    const auto acoustic = modelDirectory / "en-us";
    const auto language = modelDirectory / "en-us.lm.bin";
    const auto dictionary = modelDirectory / "cmudict-en-us.dict";
    for (const auto& path : {acoustic, language, dictionary}) {
        if (!std::filesystem::exists(path)) {
            throw StandinError(
                fmt::format("speech model missing: {} (install pocketsphinx-en-us)", path.string()));
        }
    }
    // The trailing nullptr ends the variadic list of name and value pairs.
    decoder_->config =
        cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acoustic.c_str(), "-lm", language.c_str(), "-dict",
                    dictionary.c_str(), "-logfn", "/dev/null", nullptr);
    if (decoder_->config) decoder_->decoder = ps_init(decoder_->config);
    if (!decoder_->decoder) {
        throw StandinError(fmt::format("cannot load the speech models in {}", modelDirectory.string()));
    }
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

// A caller waits here for a running recognition to finish, and its own stop token is looked at
// only once it holds the lock. Empty input skips the loop and still runs a complete utterance.
std::string PocketSphinxRecognizer::recognize(std::span<const std::int16_t> samples, std::stop_token stop) {
    std::lock_guard lock(mutex_);
    ps_decoder_t* decoder = decoder_->decoder;
    if (ps_start_utt(decoder) < 0) throw StandinError("the speech decoder did not start an utterance");
    for (std::size_t offset = 0; offset < samples.size(); offset += kChunkSamples) {
        if (stop.stop_requested()) {
            ps_end_utt(decoder);
            throw CancellationError();
        }
        // The last piece may be short: 40000 samples go in as 16000, 16000 and 8000.
        const std::size_t count = std::min(kChunkSamples, samples.size() - offset);
        if (ps_process_raw(decoder, samples.data() + offset, count, FALSE, FALSE) < 0) {
            ps_end_utt(decoder);
            throw StandinError("the speech decoder rejected the audio");
        }
    }
    ps_end_utt(decoder);
    std::int32_t score = 0;
    // The text belongs to the decoder, so it is copied before the lock is released. Null means no
    // hypothesis and becomes an empty string.
    const char* hypothesis = ps_get_hyp(decoder, &score);
    return hypothesis ? std::string(hypothesis) : std::string();
}

}  // namespace parlendo::standin
