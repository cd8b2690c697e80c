#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/PipelineLogLevel.h"
#include "diagnostics/PipelineLogValue.h"
#include "support/Uuid.h"

// Writers of the pieces of an entry's JSON line, shared by the log call (which writes straight
// from its arguments) and PipelineLogEntry::encodeJson (which writes a decoded entry back).
namespace parlendo::pipeline_log_json {

inline std::optional<std::string_view> optionalView(const std::optional<std::string>& text) noexcept {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

struct Head {
    const Uuid& id;
    std::string_view timestamp;  // already in its ISO-8601 form
    PipelineLogLevel level;
    std::string_view source;
    std::string_view category;
    std::string_view event;
    std::optional<std::string_view> message;
    const Uuid* sessionId;  // with sessionId..formatId set only with a context
    std::optional<std::int64_t> relativeMs;
    std::optional<std::string_view> hostBundleId;
    std::optional<std::string_view> formatId;
};

// Writes {"id":..., up to and including "metadata":{
void appendHead(std::string& out, const Head& head);

// Writes one metadata member, preceded by a comma unless it is the first. False when the value
// has no JSON form (a non-finite double).
bool appendMetadataMember(std::string& out, bool first, std::string_view key, const PipelineLogValue& value);

// Writes },"file":...,"function":...,"line":N} where "file" is filePrefix followed by file.
void appendTail(std::string& out, std::string_view filePrefix, std::string_view file,
                std::string_view function, std::int64_t line);

}  // namespace parlendo::pipeline_log_json
