#pragma once

#include <string>

#include "support/Error.h"

namespace parlendo {

// A failure of the clip history file's operations (decoding failures are DecodingError).
class StorageError : public Error {
  public:
    enum class Kind {
        noContainer,     // there is no storage folder to write into
        readFailed,      // the file exists but could not be read
        writeFailed,     // the file could not be written; the old file is intact
        encodingFailed,  // a clip holds text that cannot be encoded
        removeFailed,    // the file could not be removed (also: there was none)
    };

    StorageError(Kind kind, std::string description)
        : Error("Parlendo.StorageError", static_cast<long>(kind), std::move(description)), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

  private:
    Kind kind_;
};

}  // namespace parlendo
