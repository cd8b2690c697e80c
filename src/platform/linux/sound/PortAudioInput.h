#pragma once

#include <memory>

#include "platform/AudioInput.h"
#include "platform/linux/sound/PortAudioLibrary.h"

namespace parlendo {

// The default input device through PortAudio: 32-bit float, deinterleaved, at the device's
// default rate. A stream opens the device when it starts and closes it when it stops.
class PortAudioInput final : public AudioInput {
  public:
    explicit PortAudioInput(std::shared_ptr<PortAudioLibrary> library) : library_(std::move(library)) {}

    // Never throws for want of a device: such a stream reports no format and fails to start.
    std::unique_ptr<AudioInputStream> makeStream() override;

  private:
    std::shared_ptr<PortAudioLibrary> library_;
};

}  // namespace parlendo
