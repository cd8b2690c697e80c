#include "pipeline/HybridTranscriptionError.h"

#include <string>

namespace parlendo {

HybridTranscriptionError::HybridTranscriptionError(Kind kind)
    : Error("Parlendo.HybridTranscriptionError", static_cast<long>(kind), std::string(message(kind))),
      kind_(kind) {}

std::string_view HybridTranscriptionError::message(Kind kind) noexcept {
    switch (kind) {
        case Kind::alreadyTranscribing:
            return "Already transcribing";
        case Kind::notTranscribing:
            return "Not currently transcribing";
        case Kind::notAuthorized:
            return "Microphone access is not authorized. Enable Parlendo in System Settings > Privacy & "
                   "Security > Microphone.";
        case Kind::notAvailable:
            return "Speech recognition not available";
        case Kind::noNetwork:
            return "No network connection";
    }
    return {};
}

}  // namespace parlendo
