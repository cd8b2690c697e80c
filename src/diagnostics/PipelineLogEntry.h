#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/PipelineLogLevel.h"
#include "diagnostics/PipelineLogValue.h"
#include "support/Date.h"
#include "support/Uuid.h"

namespace parlendo {

// One record of the diagnostics log, written as one compact JSON object per line.
struct PipelineLogEntry {
    Uuid id;
    Date timestamp;
    PipelineLogLevel level = PipelineLogLevel::info;
    std::string source;
    std::string category;
    std::string event;
    std::optional<std::string> message;
    std::optional<Uuid> sessionId;
    std::optional<std::int64_t> relativeMs;
    std::optional<std::string> hostBundleId;
    std::optional<std::string> formatId;
    PipelineLogMetadata metadata;
    std::string file;      // module, "/" and file name
    std::string function;  // the caller's name, e.g. "handle(event:snapshot:)"
    std::int64_t line = 0;

    bool operator==(const PipelineLogEntry&) const = default;

    // The JSON object without the line feed, members in their fixed order and absent optionals
    // left out; nothing when a metadata double is not finite.
    std::optional<std::string> encodeJson() const;

    // Strict decoding of one line; throws DecodingError when it is not a valid entry.
    static PipelineLogEntry decodeJson(std::string_view line);
};

}  // namespace parlendo
