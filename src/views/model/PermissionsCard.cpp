/*
 * Turns permission states into the card's texts and button titles, and runs the actions behind
 * them. The microphone state is held in microphonePermission_ and changes here only when a check
 * started by checkMicrophone reports back. The accessibility state is not stored but asked for on
 * each call.
 */
#include "views/model/PermissionsCard.h"

#include "signin/BackgroundCall.h"

namespace parlendo {

PermissionsCard::PermissionsCard(Dependencies dependencies) : deps_(dependencies) {}

// self_ goes with the card, so a check that ends later finds nothing to update.
PermissionsCard::~PermissionsCard() = default;

std::string PermissionsCard::microphoneStatusText(RecordPermission permission,
                                                  const std::optional<std::string>& settingsName) {
    switch (permission) {
        case RecordPermission::undetermined:
            return "Not requested yet - recording will prompt for access";
        case RecordPermission::denied:
            // No permission to give on this desktop: no input opened.
            return "Not granted - connect a microphone, or choose one as the input in " +
                   settingsName.value_or("your desktop's sound settings");
        case RecordPermission::granted:
            return "Granted - voice capture is enabled";
    }
    // Reached only by a value outside the enumerators, as each case above returns.
    return "Microphone permission status is unknown";
}

std::string PermissionsCard::microphoneStatus() const {
    // Read once, so the text and the settings name belong to the same state; the name is looked up
    // only for denied, the one text that uses it.
    const RecordPermission permission = microphonePermission_.get();
    return microphoneStatusText(permission, permission == RecordPermission::denied
                                                ? deps_.settings.microphoneSettingsName()
                                                : std::nullopt);
}

std::optional<std::string_view> PermissionsCard::microphoneButtonTitle(RecordPermission permission) {
    // No title means there is nothing left to ask for.
    if (permission == RecordPermission::granted) return std::nullopt;
    return permission == RecordPermission::denied ? kOpenSettings : kGrant;
}

std::string_view PermissionsCard::accessibilityStatusText(bool trusted) {
    return trusted ? "Granted - text will be pasted directly"
                   : "Not granted - text will be copied to clipboard";
}

void PermissionsCard::checkMicrophone() {
    // The background work captures the microphone, not the card, which may be gone before the
    // request returns; the microphone itself must outlive the call.
    MicrophonePermission& microphone = deps_.microphone;
    runInBackground<bool>(
        deps_.runner, deps_.main, [&microphone](std::stop_token) { return microphone.requestAccess(); },
        [weak = std::weak_ptr(self_)](Outcome<bool> outcome) {
            const auto self = weak.lock();
            if (!self) return;
            // A request that ended without a value counts as denied, so the state never returns to
            // undetermined from here.
            const bool granted = outcome.value.value_or(false);
            (*self)->microphonePermission_.set(granted ? RecordPermission::granted
                                                       : RecordPermission::denied);
        });
}

void PermissionsCard::refreshMicrophonePermission() {
    // Asks whatever the present state is, so a grant or a loss since the last check shows.
    checkMicrophone();
}

void PermissionsCard::requestMicrophoneAccess() {
    // Acts on the last known state. Opening the settings does not change it, so a microphone
    // allowed there shows only after refreshMicrophonePermission.
    switch (microphonePermission_.get()) {
        case RecordPermission::granted:
            return;
        case RecordPermission::undetermined:
            return checkMicrophone();
        case RecordPermission::denied:
            return deps_.settings.openMicrophoneSettings();
    }
}

bool PermissionsCard::isAccessibilityTrusted() {
    return deps_.accessibility.isTrusted();
}

void PermissionsCard::grantAccessibility() {
    // Returns no result; the caller learns the outcome by asking isAccessibilityTrusted again.
    deps_.accessibility.requestTrust();
}

}  // namespace parlendo
