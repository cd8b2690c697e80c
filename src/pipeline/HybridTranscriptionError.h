#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/Error.h"

namespace parlendo {

// The orchestrator's own errors, each with a fixed message for the user. Equal by kind.
class HybridTranscriptionError : public Error {
  public:
    // In case order; the order gives the error code.
    enum class Kind { alreadyTranscribing, notTranscribing, notAuthorized, notAvailable, noNetwork };

    explicit HybridTranscriptionError(Kind kind);

    static HybridTranscriptionError alreadyTranscribing() {
        return HybridTranscriptionError(Kind::alreadyTranscribing);
    }
    static HybridTranscriptionError notTranscribing() {
        return HybridTranscriptionError(Kind::notTranscribing);
    }
    static HybridTranscriptionError notAuthorized() { return HybridTranscriptionError(Kind::notAuthorized); }
    // No microphone could be opened; the message sends the user to settingsName, the desktop's
    // page for sound input, where there is one.
    static HybridTranscriptionError notAuthorized(const std::optional<std::string>& settingsName);
    static HybridTranscriptionError notAvailable() { return HybridTranscriptionError(Kind::notAvailable); }
    static HybridTranscriptionError noNetwork() { return HybridTranscriptionError(Kind::noNetwork); }

    Kind kind() const noexcept { return kind_; }
    static std::string_view message(Kind kind) noexcept;

    friend bool operator==(const HybridTranscriptionError& a, const HybridTranscriptionError& b) noexcept {
        return a.kind_ == b.kind_;
    }

  private:
    HybridTranscriptionError(Kind kind, std::string description);
    Kind kind_;
};

}  // namespace parlendo
