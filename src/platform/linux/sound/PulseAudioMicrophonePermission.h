#pragma once

#include "platform/MicrophonePermission.h"

namespace parlendo {

// Linux asks no question before recording: through the sound server, access is granted when the
// server has a default input.
class PulseAudioMicrophonePermission final : public MicrophonePermission {
  public:
    bool requestAccess() noexcept override;
};

}  // namespace parlendo
