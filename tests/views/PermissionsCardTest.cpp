#include "views/model/PermissionsCard.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeMicrophonePermission.h"
#include "platform/fake/FakeSystemSettingsOpener.h"
#include "support/ManualMainExecutor.h"

namespace parlendo {
namespace {

TEST(PermissionsCardTest, TextsAndButtonsForEachStatus) {
    struct Row {
        RecordPermission permission;
        std::optional<std::string> settingsName;
        std::string_view text;
        std::optional<std::string_view> button;
    };
    for (const Row& row : {
             Row{RecordPermission::undetermined, "Settings > Sound",
                 "Not requested yet - recording will prompt for access", "Grant"},
             // A denied microphone sends the user where the dictation's error does: to the input
             // in the desktop's sound settings, named when known.
             Row{RecordPermission::denied, "Settings > Sound",
                 "Not granted - connect a microphone, or choose one as the input in Settings > Sound",
                 "Open Settings"},
             Row{RecordPermission::denied, std::nullopt,
                 "Not granted - connect a microphone, or choose one as the input in your desktop's sound "
                 "settings",
                 "Open Settings"},
             Row{RecordPermission::granted, "Settings > Sound", "Granted - voice capture is enabled",
                 std::nullopt},
         }) {
        EXPECT_EQ(PermissionsCard::microphoneStatusText(row.permission, row.settingsName), row.text);
        EXPECT_EQ(PermissionsCard::microphoneButtonTitle(row.permission), row.button);
    }
    EXPECT_EQ(PermissionsCard::accessibilityStatusText(true), "Granted - text will be pasted directly");
    EXPECT_EQ(PermissionsCard::accessibilityStatusText(false),
              "Not granted - text will be copied to clipboard");
}

TEST(PermissionsCardTest, MicrophoneButtonAsksOrOpensTheSettings) {
    ManualMainExecutor main;
    TaskRunner runner;
    FakeMicrophonePermission microphone(false);
    FakeAccessibilityTrust accessibility(false);
    FakeSystemSettingsOpener settings;
    auto card = std::make_unique<PermissionsCard>(
        PermissionsCard::Dependencies{microphone, accessibility, settings, runner, main});
    const auto permission = [&] { return card->microphonePermission().get(); };

    // Undetermined: "Grant" asks, and a refusal turns the row to denied.
    EXPECT_EQ(permission(), RecordPermission::undetermined);
    card->requestMicrophoneAccess();
    ASSERT_TRUE(main.pumpUntil([&] { return permission() == RecordPermission::denied; }));
    EXPECT_EQ(microphone.requests(), 1);

    // Denied: "Open Settings" opens the sound settings and asks nothing.
    card->requestMicrophoneAccess();
    EXPECT_EQ(settings.microphoneOpenings(), 1);
    EXPECT_EQ(microphone.requests(), 1);

    // Granted there, the next activation's check shows it; the checkmark has no action.
    microphone.setGranted(true);
    card->refreshMicrophonePermission();
    ASSERT_TRUE(main.pumpUntil([&] { return permission() == RecordPermission::granted; }));
    card->requestMicrophoneAccess();
    EXPECT_EQ(microphone.requests(), 2);
    EXPECT_EQ(settings.microphoneOpenings(), 1);

    // Accessibility is asked afresh every time; "Grant" asks the platform to prompt.
    EXPECT_FALSE(card->isAccessibilityTrusted());
    card->grantAccessibility();
    EXPECT_EQ(accessibility.requests(), 1);
    accessibility.setTrusted(true);
    EXPECT_TRUE(card->isAccessibilityTrusted());

    // An answer arriving after the card is gone is dropped.
    card->refreshMicrophonePermission();
    card.reset();
    runner.shutdown();
    main.runPending();
}

}  // namespace
}  // namespace parlendo
