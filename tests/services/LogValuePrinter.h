#pragma once

#include <ostream>

#include "diagnostics/PipelineLogValue.h"

namespace parlendo {

// Readable failure messages for metadata comparisons.
inline void PrintTo(const PipelineLogValue& value, std::ostream* out) {
    *out << value.caseName() << "(" << value.displayText() << ")";
}

}  // namespace parlendo
