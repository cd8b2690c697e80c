#pragma once

#include <memory>

#include "platform/MicrophonePermission.h"
#include "platform/linux/sound/PortAudioLibrary.h"

namespace parlendo {

// Linux asks no question before recording: access is granted when the default input device
// can be opened.
class PortAudioMicrophonePermission final : public MicrophonePermission {
  public:
    explicit PortAudioMicrophonePermission(std::shared_ptr<PortAudioLibrary> library)
        : library_(std::move(library)) {}

    bool requestAccess() noexcept override;

  private:
    std::shared_ptr<PortAudioLibrary> library_;
};

}  // namespace parlendo
