#pragma once

#include <memory>

#include "platform/AudioInput.h"
#include "platform/MicrophonePermission.h"

namespace parlendo {

// The microphone of one sound system and the question for access to it.
struct SoundSystem {
    // Keeps the sound system running while the two below are in use; released after them.
    std::shared_ptr<void> running;
    std::unique_ptr<AudioInput> input;
    std::unique_ptr<MicrophonePermission> microphone;
};

}  // namespace parlendo
