#pragma once

#include <functional>
#include <future>
#include <memory>

#include "server/SpeechRecognizer.h"

namespace parlendo::standin {

// A recogniser whose model loads on a thread of its own from construction, so that the server
// listens at once (PocketSphinx's models take over a second to load). The first recognition waits
// for the load and meets its error, if it failed.
class LoadingRecognizer final : public SpeechRecognizer {
  public:
    using Load = std::function<std::shared_ptr<SpeechRecognizer>()>;
    explicit LoadingRecognizer(Load load);

    std::string recognize(std::span<const std::int16_t> samples, std::stop_token stop) override;

  private:
    std::shared_future<std::shared_ptr<SpeechRecognizer>> loaded_;
};

}  // namespace parlendo::standin
