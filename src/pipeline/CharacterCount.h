#pragma once

#include <cstdint>
#include <string_view>

#include "diagnostics/PipelineLogValue.h"
#include "support/Text.h"

namespace parlendo {

// A text's length as the pipeline's log records it: user-perceived characters.
inline PipelineLogValue characterCount(std::string_view text) {
    return PipelineLogValue::integer(static_cast<std::int64_t>(text::graphemeCount(text)));
}

}  // namespace parlendo
