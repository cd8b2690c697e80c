#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "server/SpeechRecognizer.h"

namespace parlendo::standin::testing {

// Stands in for the speech engine so that a test can choose what was "heard", and see the
// samples it was given.
class ScriptedRecognizer final : public SpeechRecognizer {
  public:
    explicit ScriptedRecognizer(std::string words) : words_(std::move(words)) {}

    std::string recognize(std::span<const std::int16_t> samples, std::stop_token) override {
        std::lock_guard lock(mutex_);
        sampleCounts_.push_back(samples.size());
        lastSamples_.assign(samples.begin(), samples.end());
        return words_;
    }
    std::vector<std::size_t> sampleCounts() const {
        std::lock_guard lock(mutex_);
        return sampleCounts_;
    }
    std::vector<std::int16_t> lastSamples() const {
        std::lock_guard lock(mutex_);
        return lastSamples_;
    }

  private:
    std::string words_;
    mutable std::mutex mutex_;
    std::vector<std::size_t> sampleCounts_;
    std::vector<std::int16_t> lastSamples_;
};

}  // namespace parlendo::standin::testing
