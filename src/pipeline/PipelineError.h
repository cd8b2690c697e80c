#pragma once

#include "support/Error.h"

namespace parlendo {

// The session controller's own failures: it has no transcription orchestrator to work with, the
// dictation held no speech, a kept recording to send again cannot be had or is in the history
// already, or the program quit before the dictation was transcribed.
class PipelineError : public Error {
  public:
    // In case order; the order gives the error code.
    enum class Kind {
        serviceNotAvailable,
        noSpeech,
        recordingUnavailable,
        quitBeforeTranscription,
        alreadyInHistory
    };

    static PipelineError serviceNotAvailable();
    static PipelineError noSpeech();
    static PipelineError recordingUnavailable();
    static PipelineError quitBeforeTranscription();
    static PipelineError alreadyInHistory();

    Kind kind() const noexcept { return kind_; }
    bool operator==(const PipelineError& other) const noexcept { return kind_ == other.kind_; }

  private:
    PipelineError(Kind kind, std::string description);

    Kind kind_;
};

}  // namespace parlendo
