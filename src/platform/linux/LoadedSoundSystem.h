#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/AudioInput.h"
#include "platform/MicrophonePermission.h"
#include "platform/SoundSystem.h"
#include "platform/linux/XdgAppPaths.h"
#include "support/BackgroundWork.h"

namespace parlendo {

// The microphone of the sound module (libparlendo-sound.so: PulseAudio where a server runs, else
// PortAudio, which it starts meanwhile), loaded on a thread of its own by start() or, failing that,
// by the first use, so that the sound libraries are not loaded before the window. A use waits for
// the loading at most bound; past it, or without the module, a stream cannot be made and access is
// not granted.
class LoadedSoundSystem final : public AudioInput, public MicrophonePermission {
  public:
    LoadedSoundSystem(EnvironmentLookup environment, std::chrono::milliseconds bound);

    void start() { loading_.start(); }

    // Throws AudioInputError when the module is still loading after the bound or cannot be loaded.
    std::unique_ptr<AudioInputStream> makeStream() override;
    bool requestAccess() noexcept override;

  private:
    struct Loaded {
        SoundSystem system;
        // Why there is no system, when there is none.
        std::string problem;
    };

    const std::chrono::milliseconds bound_;
    BackgroundWork<Loaded> loading_;
};

}  // namespace parlendo
