/*
 * Replaces the desktop's settings pages with a count of openings and a page name that a test sets.
 */
#pragma once

#include "platform/SystemSettingsOpener.h"

namespace parlendo {

// Counts the settings pages asked for.
class FakeSystemSettingsOpener final : public SystemSettingsOpener {
  public:
    void openMicrophoneSettings() noexcept override { ++microphoneOpenings_; }
    int microphoneOpenings() const { return microphoneOpenings_; }
    std::optional<std::string> microphoneSettingsName() const override { return name_; }
    void setMicrophoneSettingsName(std::optional<std::string> name) { name_ = std::move(name); }

  private:
    int microphoneOpenings_ = 0;
    // Absent until set, which stands for a desktop without such a page; openings are counted even
    // then.
    std::optional<std::string> name_;
};

}  // namespace parlendo
