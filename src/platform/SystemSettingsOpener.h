#pragma once

#include <optional>
#include <string>

namespace parlendo {

// Takes the user to the desktop's own settings pages.
class SystemSettingsOpener {
  public:
    virtual ~SystemSettingsOpener() = default;

    // Opens the settings of sound input (the microphone) when the desktop has such a page; does
    // nothing otherwise. Returns at once and reports nothing.
    virtual void openMicrophoneSettings() noexcept = 0;
    // Where openMicrophoneSettings() takes the user, named as the desktop shows it
    // ("Settings > Sound"); none when it opens nothing.
    virtual std::optional<std::string> microphoneSettingsName() const = 0;
};

}  // namespace parlendo
