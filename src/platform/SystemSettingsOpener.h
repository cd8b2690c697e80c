#pragma once

namespace parlendo {

// Takes the user to the desktop's own settings pages.
class SystemSettingsOpener {
  public:
    virtual ~SystemSettingsOpener() = default;

    // Opens the settings of sound input (the microphone) when the desktop has such a page; does
    // nothing otherwise. Returns at once and reports nothing.
    virtual void openMicrophoneSettings() noexcept = 0;
};

}  // namespace parlendo
