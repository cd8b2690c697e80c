#pragma once

#include "platform/AudioInput.h"

namespace parlendo {

// The default input through the PulseAudio sound server (or PipeWire's PulseAudio service):
// 32-bit float at the input's own rate, in buffers of about the size the tap asks for. Unlike a
// path through ALSA's plugin for the server, which asks for buffers of seconds, the stream asks
// for small ones, so the server records from the moment it starts. Each stream connects to the
// server when it is made and disconnects when it goes.
class PulseAudioInput final : public AudioInput {
  public:
    // Never throws for want of a server or a device: such a stream reports no format and fails
    // to start with the reason.
    std::unique_ptr<AudioInputStream> makeStream() override;
};

}  // namespace parlendo
