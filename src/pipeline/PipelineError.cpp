#include "pipeline/PipelineError.h"

namespace parlendo {

PipelineError::PipelineError(Kind kind, std::string description)
    : Error("Parlendo.PipelineError", static_cast<long>(kind), std::move(description)), kind_(kind) {}

PipelineError PipelineError::serviceNotAvailable() {
    return PipelineError(Kind::serviceNotAvailable, "Transcription service not available");
}

}  // namespace parlendo
