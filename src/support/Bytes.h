#pragma once

#include <cstdint>
#include <vector>

namespace parlendo {

// Raw binary contents (stored data values, file contents, encoded payloads).
using Bytes = std::vector<std::uint8_t>;

}  // namespace parlendo
