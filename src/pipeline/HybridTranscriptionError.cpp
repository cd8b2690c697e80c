/*
 * Builds the orchestrator's errors from a fixed message per kind; only notAuthorized can vary its
 * text, by naming the desktop's settings page.
 */
#include "pipeline/HybridTranscriptionError.h"

#include <string>

namespace parlendo {

namespace {

// Linux asks no permission: the microphone fails to open because there is none, or the sound
// settings chose another input.
constexpr std::string_view kNoMicrophone =
    "No microphone could be opened. Connect one, or choose one as the input in your desktop's sound settings.";
// Must stay the exact ending of kNoMicrophone: notAuthorized cuts off this many characters without
// comparing them.
constexpr std::string_view kAnySettings = "your desktop's sound settings.";

}  // namespace

HybridTranscriptionError::HybridTranscriptionError(Kind kind)
    : HybridTranscriptionError(kind, std::string(message(kind))) {}

HybridTranscriptionError::HybridTranscriptionError(Kind kind, std::string description)
    : Error("Parlendo.HybridTranscriptionError", static_cast<long>(kind), std::move(description)), kind_(kind) {}

HybridTranscriptionError HybridTranscriptionError::notAuthorized(const std::optional<std::string>& settingsName) {
    if (!settingsName) return notAuthorized();
    // The ending gives way to the page's name: with "Sound" the message closes "choose one as the
    // input in Sound." The kind is unchanged, so the error still equals the plain notAuthorized.
    return HybridTranscriptionError(Kind::notAuthorized, std::string(kNoMicrophone.substr(0, kNoMicrophone.size() - kAnySettings.size())) + *settingsName + ".");
}

std::string_view HybridTranscriptionError::message(Kind kind) noexcept {
    switch (kind) {
        case Kind::alreadyTranscribing:
            return "Already transcribing";
        case Kind::notTranscribing:
            return "Not currently transcribing";
        case Kind::notAuthorized:
            return kNoMicrophone;
        case Kind::notAvailable:
            return "Speech recognition not available";
        case Kind::noNetwork:
            return "No network connection";
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a new kind lacks its message.
    return {};
}

}  // namespace parlendo
