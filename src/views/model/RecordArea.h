#pragma once

#include <optional>
#include <string>

#include "app/MacAppState.h"
#include "app/workflow/WorkflowRouteDecision.h"
#include "views/model/ThemeColor.h"

namespace parlendo {

// What the record area of the main window shows for the application state.
struct RecordArea {
    bool isBusy = false;             // recording, or transcribing
    std::string liveText;            // the formatted text, else the streamed one
    StatusLine status;
    bool showsIndicator = false;     // the pulsing dot's slot (it draws only while recording)
    bool showsHint = false;          // nothing busy and no live text
    bool showsSignInHint = false;    // within the hint, when nobody is signed in
    std::string hotkeyHint;          // within the hint: the dictation hotkey, or why there is none
    const char* buttonSymbol = "mic.fill";
    ThemeColor buttonFill = ThemeColor::pink;
    double buttonScale = 1.0;
    double buttonShadowOpacity = 0.2;
    double buttonShadowRadius = 6;
    // Dictations that could not be transcribed: a line saying so, with "Retry" beside it while one
    // can be sent and "Discard" while one cannot be read; empty when none is kept or a dictation
    // is under way.
    std::string keptLine;
    bool showsRetry = false;
    bool showsDiscard = false;

    static constexpr const char* kSignInHint = "Sign in to start recording";
    static constexpr const char* kRetryTitle = "Retry";
    static constexpr const char* kDiscardTitle = "Discard";
    static constexpr const char* kKeptLatestLine = "Your recording is kept.";
    static constexpr const char* kCopiedLine = "Copied to clipboard";

    static RecordArea of(const MacAppState& state);
    // A dictation whose text was only copied says so, as the recording panel does.
    static StatusLine statusLine(const MacAppState::RecordingStatus& status,
                                 std::optional<WorkflowDeliveryAction> delivery = std::nullopt);
    static std::string liveTextOf(const std::string& formatted, const std::string& streamed);
    static std::string keptLineOf(const MacAppState& state);
};

}  // namespace parlendo
