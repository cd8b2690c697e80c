#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "storage/TranscriptionEntry.h"

namespace parlendo {

// The history file decoded with simdjson, for the common case: a well-formed array of clip
// objects. Gives nothing whenever the general decoder might answer otherwise (the text is not
// such an array, or holds what simdjson and the general parser treat differently: a byte-order
// mark, an escaped surrogate, an integer beyond 64 bits, nesting or objects beyond the general
// parser's limits); the caller then decodes with TranscriptionEntry::decodeTree, which gives the
// same clips or the error.
std::optional<std::vector<TranscriptionEntry>> decodeHistoryFast(std::string_view text, Date now);

}  // namespace parlendo
