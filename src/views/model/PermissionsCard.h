#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/AccessibilityTrust.h"
#include "platform/MicrophonePermission.h"
#include "platform/SystemSettingsOpener.h"
#include "support/Executor.h"
#include "support/Published.h"
#include "support/TaskRunner.h"

namespace parlendo {

// The system's answer about recording. Undetermined until a check has answered.
enum class RecordPermission { undetermined, denied, granted };

// The settings sheet's Permissions card without its widgets: the microphone row's status and
// button, and the Accessibility row, which is asked afresh each time the card is built.
//
// Main thread only. The microphone check may take a moment (it opens the input device), so it runs
// on a worker and its answer is stored on the main thread.
class PermissionsCard {
  public:
    struct Dependencies {
        MicrophonePermission& microphone;
        AccessibilityTrust& accessibility;
        SystemSettingsOpener& settings;
        TaskRunner& runner;
        MainExecutor& main;
    };

    static constexpr std::string_view kMicrophoneTitle = "Microphone";
    static constexpr std::string_view kAccessibilityTitle = "Accessibility";
    static constexpr std::string_view kGrant = "Grant";
    static constexpr std::string_view kOpenSettings = "Open Settings";
    static constexpr std::string_view kGrantedSymbol = "checkmark.circle.fill";

    explicit PermissionsCard(Dependencies dependencies);
    ~PermissionsCard();
    PermissionsCard(const PermissionsCard&) = delete;
    PermissionsCard& operator=(const PermissionsCard&) = delete;

    const Published<RecordPermission>& microphonePermission() const { return microphonePermission_; }
    [[nodiscard]] Published<RecordPermission>::Subscription subscribe(
        Published<RecordPermission>::Handler handler) {
        return microphonePermission_.subscribe(std::move(handler));
    }

    // The microphone row's status line; a denied microphone points to settingsName, the page of
    // the desktop's sound settings that chooses the input, as the dictation's own error does.
    static std::string microphoneStatusText(RecordPermission permission,
                                            const std::optional<std::string>& settingsName);
    // The status line for the current permission, naming this desktop's sound settings.
    std::string microphoneStatus() const;
    // The row's button title; none when granted (the row shows the checkmark instead).
    static std::optional<std::string_view> microphoneButtonTitle(RecordPermission permission);
    static std::string_view accessibilityStatusText(bool trusted);

    // Asks the system again; on the sheet's start and on every activation of the program.
    void refreshMicrophonePermission();
    // The microphone button: asks while undetermined, opens the sound settings when denied.
    void requestMicrophoneAccess();

    bool isAccessibilityTrusted();
    // The Accessibility button: the platform's prompt (on X11, its console line).
    void grantAccessibility();

  private:
    void checkMicrophone();

    Dependencies deps_;
    Published<RecordPermission> microphonePermission_{RecordPermission::undetermined};
    // Answers arriving after the card is gone are dropped.
    std::shared_ptr<PermissionsCard*> self_ = std::make_shared<PermissionsCard*>(this);
};

}  // namespace parlendo
