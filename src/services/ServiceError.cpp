/*
 * Composes the error's name and generic message: RailwayDictationError with code 2 reads
 * "Parlendo.RailwayDictationError error 2".
 */
#include "services/ServiceError.h"

#include <fmt/format.h>

namespace parlendo {

ServiceError::ServiceError(std::string_view typeName, long code)
    : Error(
          fmt::format("Parlendo.{}", typeName), code,
          fmt::format("The operation couldn\u2019t be completed. (Parlendo.{} error {}.)", typeName, code)) {}

}  // namespace parlendo
