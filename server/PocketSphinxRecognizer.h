#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "server/SpeechRecognizer.h"

namespace parlendo::standin {

// Speech recognition with PocketSphinx and its US English models. One decoder, used by one
// recognition at a time.
class PocketSphinxRecognizer final : public SpeechRecognizer {
  public:
    static constexpr const char* kDefaultModelDirectory = "/usr/share/pocketsphinx/model/en-us";

    // Loads the acoustic model, language model and dictionary; throws StandinError when they
    // are missing or do not load.
    explicit PocketSphinxRecognizer(const std::filesystem::path& modelDirectory = kDefaultModelDirectory);
    ~PocketSphinxRecognizer() override;

    std::string recognize(std::span<const std::int16_t> samples, std::stop_token stop) override;

  private:
    struct Decoder;
    std::mutex mutex_;  // the decoder keeps one utterance at a time
    std::unique_ptr<Decoder> decoder_;
};

}  // namespace parlendo::standin
