#pragma once

#include "support/Error.h"

namespace parlendo {

// The session controller's own failure: it has no transcription orchestrator to work with.
class PipelineError : public Error {
  public:
    enum class Kind { serviceNotAvailable };

    static PipelineError serviceNotAvailable();

    Kind kind() const noexcept { return kind_; }
    bool operator==(const PipelineError& other) const noexcept { return kind_ == other.kind_; }

  private:
    PipelineError(Kind kind, std::string description);

    Kind kind_;
};

}  // namespace parlendo
