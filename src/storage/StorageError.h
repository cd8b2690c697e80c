#pragma once

#include <string>

#include "support/Error.h"

namespace parlendo {

// A failure of the clip history file's operations (decoding failures are DecodingError).
class StorageError : public Error {
  public:
    // The codes are those of earlier versions' logs, which also had 2 for a failed write (a save
    // now fails on the storage's writer thread, and is logged there).
    enum class Kind {
        noContainer = 0,     // there is no storage folder to write into
        readFailed = 1,      // the file exists but could not be read
        encodingFailed = 3,  // a clip holds text that cannot be encoded
        removeFailed = 4,    // the file could not be removed (also: there was none)
    };

    StorageError(Kind kind, std::string description)
        : Error("Parlendo.StorageError", static_cast<long>(kind), std::move(description)), kind_(kind) {}

    Kind kind() const noexcept { return kind_; }

  private:
    Kind kind_;
};

}  // namespace parlendo
