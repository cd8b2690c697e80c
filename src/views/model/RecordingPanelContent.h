#pragma once

#include <optional>
#include <string>

#include "app/MacAppState.h"
#include "app/workflow/WorkflowRouteDecision.h"
#include "views/model/ThemeColor.h"

namespace parlendo {

// What the floating recording panel shows for the application state.
struct RecordingPanelContent {
    bool showsWaveform = false;
    StatusLine status;
    std::string chipSymbol;
    std::string chipLabel;
    std::string liveText;     // empty: the live-text area is absent
    bool showsRetry = false;  // the failure kept its recording: "Retry" sends it again

    static constexpr const char* kOwnName = "Parlendo";

    static RecordingPanelContent of(const MacAppState& state);
    // The done line names the paste only when one happened; a copy says so, and while the
    // delivery is still unknown the line stays neutral.
    static StatusLine statusLine(const MacAppState::RecordingStatus& status, const std::string& targetAppName,
                                 std::optional<WorkflowDeliveryAction> delivery);
};

}  // namespace parlendo
