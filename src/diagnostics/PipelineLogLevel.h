#pragma once

#include <optional>
#include <string_view>

namespace parlendo {

// Severity of a diagnostics log entry, ordered by rank: debug < info < warning < error.
enum class PipelineLogLevel { debug, info, warning, error };

// The level's name as stored and written: "debug", "info", "warning" or "error".
std::string_view rawValue(PipelineLogLevel level) noexcept;

// Exactly one of the four names, case-sensitive and untrimmed; anything else gives nothing.
std::optional<PipelineLogLevel> pipelineLogLevelFromRawValue(std::string_view name) noexcept;

}  // namespace parlendo
