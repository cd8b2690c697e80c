/*
 * Pairs each way a dictation can fail with its fixed message, through factories that are the only
 * outside route to the private constructor.
 */
#include "pipeline/PipelineError.h"

namespace parlendo {

// The enum position becomes the error code, so serviceNotAvailable gives 0 and alreadyInHistory
// gives 4; inserting or reordering kinds changes the codes.
PipelineError::PipelineError(Kind kind, std::string description)
    : Error("Parlendo.PipelineError", static_cast<long>(kind), std::move(description)), kind_(kind) {}

PipelineError PipelineError::serviceNotAvailable() {
    return PipelineError(Kind::serviceNotAvailable, "Transcription service not available");
}

PipelineError PipelineError::noSpeech() {
    return PipelineError(Kind::noSpeech, "No speech was detected.");
}

PipelineError PipelineError::recordingUnavailable() {
    return PipelineError(Kind::recordingUnavailable, "The kept recording could not be read.");
}

PipelineError PipelineError::quitBeforeTranscription() {
    return PipelineError(Kind::quitBeforeTranscription,
                         "Parlendo quit before this dictation was transcribed.");
}

PipelineError PipelineError::alreadyInHistory() {
    return PipelineError(Kind::alreadyInHistory, "This dictation is already in your history.");
}

}  // namespace parlendo
