#pragma once

#include "platform/SystemSettingsOpener.h"

namespace parlendo {

// Counts the settings pages asked for.
class FakeSystemSettingsOpener final : public SystemSettingsOpener {
  public:
    void openMicrophoneSettings() noexcept override { ++microphoneOpenings_; }
    int microphoneOpenings() const { return microphoneOpenings_; }

  private:
    int microphoneOpenings_ = 0;
};

}  // namespace parlendo
