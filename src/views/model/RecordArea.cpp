/*
 * Turns the application state into the values the record area draws, without touching any widget
 * or keeping anything between calls. RecordArea::of reads the state once and fills a fresh struct,
 * leaning on three static helpers for the status line, the live text and the line about kept
 * recordings. The later fields build on the earlier ones: the hints depend on the busy flag and
 * the live text, and the retry and discard fields are filled only when nothing is under way.
 */
#include "views/model/RecordArea.h"

#include <fmt/format.h>

#include <algorithm>

namespace parlendo {

StatusLine RecordArea::statusLine(const MacAppState::RecordingStatus& status,
                                  std::optional<WorkflowDeliveryAction> delivery) {
    using Kind = MacAppState::RecordingStatus::Kind;
    switch (status.kind) {
        case Kind::idle:
            return {"Ready", ThemeColor::taupe};
        case Kind::recording:
            return {"Listening...", ThemeColor::pink};
        case Kind::processing:
            return {"Transcribing...", ThemeColor::rose};
        case Kind::done:
            // Only a finished dictation looks at the delivery; an unknown one, or a paste, gets
            // the plain "Done".
            if (delivery == WorkflowDeliveryAction::copyOnly) return {kCopiedLine, ThemeColor::rose};
            return {"Done", ThemeColor::rose};
        case Kind::error:
            return {status.text, ThemeColor::systemRed};
    }
    // Reached only if the kind holds a value outside the enumerators; the line is then
    // value-initialised.
    return {};
}

std::string RecordArea::liveTextOf(const std::string& formatted, const std::string& streamed) {
    return formatted.empty() ? streamed : formatted;
}

std::string RecordArea::keptLineOf(const MacAppState& state) {
    const std::vector<KeptRecording>& recordings = state.keptRecordings.get();
    // The cast makes the signed count match size(). It can't exceed the size, so the unsigned
    // subtraction below doesn't wrap.
    const auto unreadable = static_cast<std::size_t>(
        std::count_if(recordings.begin(), recordings.end(),
                      [](const KeptRecording& recording) { return !recording.readable; }));
    const std::size_t kept = recordings.size() - unreadable;
    std::string line;
    if (!state.retryTarget()) {
        // Nothing to send.
    } else if (state.failedRecordingId.get() &&
               state.status.get().kind == MacAppState::RecordingStatus::Kind::error) {
        // The failure in the status line above is the one whose recording was kept.
        line = kKeptLatestLine;
    } else if (kept == 1) {
        line = "1 dictation was not transcribed.";
    } else {
        line = fmt::format("{} dictations were not transcribed.", kept);
    }
    // The two parts are independent, and the space goes in only when both exist. With three
    // recordings, one unreadable, a retry target and no error showing, the result is "2 dictations
    // were not transcribed. 1 kept recording cannot be read."
    if (unreadable == 0) return line;
    if (!line.empty()) line += ' ';
    if (unreadable == 1) return line + "1 kept recording cannot be read.";
    return line + fmt::format("{} kept recordings cannot be read.", unreadable);
}

RecordArea RecordArea::of(const MacAppState& state) {
    RecordArea area;
    const bool recording = state.isRecording.get();
    area.isBusy = recording || state.status.get().kind == MacAppState::RecordingStatus::Kind::processing;
    area.liveText = liveTextOf(state.formattedText.get(), state.streamingText.get());
    area.status = statusLine(state.status.get(), state.lastDeliveryAction.get());
    // Between dictations the status line tells of the history's saves.
    const MacAppState::HistorySaveNotice& notice = state.historySaveNotice.get();
    const auto kind = state.status.get().kind;
    // A notice also replaces "Copied to clipboard", since that belongs to the done state. Progress
    // and errors keep their own line.
    if (!notice.text.empty() && (kind == MacAppState::RecordingStatus::Kind::idle ||
                                 kind == MacAppState::RecordingStatus::Kind::done)) {
        area.status = {notice.text, notice.isProblem ? ThemeColor::systemRed : ThemeColor::taupe};
    }
    area.showsIndicator = area.isBusy;
    area.showsHint = !area.isBusy && area.liveText.empty();
    area.showsSignInHint = area.showsHint && !state.isSignedIn.get();
    area.hotkeyHint = state.hotkey.get().hint();
    area.buttonSymbol = recording ? "stop.fill" : "mic.fill";
    area.buttonFill = recording ? ThemeColor::raspberry : ThemeColor::pink;
    area.buttonScale = recording ? 1.05 : 1.0;
    area.buttonShadowOpacity = recording ? 0.4 : 0.2;
    area.buttonShadowRadius = recording ? 12 : 6;
    // While busy, the three fields keep their defaults, so neither line nor buttons appear.
    if (!area.isBusy) {
        area.keptLine = keptLineOf(state);
        area.showsRetry = state.retryTarget().has_value();
        area.showsDiscard = std::any_of(state.keptRecordings.get().begin(), state.keptRecordings.get().end(),
                                        [](const KeptRecording& recording) { return !recording.readable; });
    }
    return area;
}

}  // namespace parlendo
