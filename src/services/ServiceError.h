#pragma once

#include <string>
#include <string_view>

#include "support/Error.h"

namespace parlendo {

// An error of a service client that has no message of its own: its text is the platform's
// generic one, "The operation couldn’t be completed. (Parlendo.<Type> error <code>.)", with the
// case's position as the code.
class ServiceError : public Error {
  protected:
    ServiceError(std::string_view typeName, long code);
};

}  // namespace parlendo
