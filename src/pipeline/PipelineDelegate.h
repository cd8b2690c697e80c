#pragma once

#include <exception>
#include <optional>
#include <string>

#include "pipeline/KeptRecordingStore.h"
#include "storage/TranscriptionEntry.h"

namespace parlendo {

// What the pipeline tells its owner about one dictation. Every report is synchronous: the pipeline
// waits for it to return before its next step, so an implementation that hops to the main thread
// (runAndWait) keeps the reports in order and the completion after delivery. Reports never throw.
// The pipeline holds its delegate weakly and calls it from the pipeline's own worker thread.
class PipelineDelegate {
  public:
    virtual ~PipelineDelegate() = default;

    // Once per start, before the microphone is asked for.
    virtual void pipelineDidStartRecording() = 0;
    // Never called by the pipeline; implementations keep their level as they set it.
    virtual void pipelineDidUpdateAudioLevel(float level) = 0;
    // Partial texts carry isFinal false; the raw transcript of a completed dictation comes once
    // more with isFinal true, right before the completion.
    virtual void pipelineDidUpdateStreamingText(const std::string& text, bool isFinal) = 0;
    // Formatting of the raw transcript has begun.
    virtual void pipelineDidStartProcessing() = 0;
    // Once per successful dictation, always with the saved clip.
    virtual void pipelineDidComplete(const std::string& formattedText,
                                     const std::optional<TranscriptionEntry>& entry) = 0;
    // what() is the text to show. One failed stop may be reported twice with the same error.
    virtual void pipelineDidFail(const std::exception& error) = 0;
    // The recording of a dictation that could not be transcribed is on disk, to be sent again;
    // comes right before that failure is reported.
    virtual void pipelineDidKeepRecording(const KeptRecording& recording) = 0;
};

}  // namespace parlendo
