/*
 * Converts log levels to their names and back through one table indexed by the enum's numeric
 * value.
 */
#include "diagnostics/PipelineLogLevel.h"

#include <array>

namespace parlendo {
namespace {

// Must follow the enumerators' order: warning has value 2, so kNames[2] is its name.
constexpr std::array<std::string_view, 4> kNames = {"debug", "info", "warning", "error"};

}  // namespace

std::string_view rawValue(PipelineLogLevel level) noexcept {
    return kNames[static_cast<std::size_t>(level)];
}

std::optional<PipelineLogLevel> pipelineLogLevelFromRawValue(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<PipelineLogLevel>(i);
    }
    return std::nullopt;
}

}  // namespace parlendo
