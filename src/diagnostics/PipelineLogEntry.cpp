/*
 * Turns a log entry into its one-line JSON form and back. Encoding hands views of the entry's
 * fields to the shared writers in the fixed order head, metadata members, tail, because the head
 * leaves the metadata object open and the tail closes it. Decoding parses the line, then fills an
 * entry member by member and throws on a bad level, date or metadata object, so a caller never
 * receives a half-filled entry.
 */
#include "diagnostics/PipelineLogEntry.h"

#include "diagnostics/PipelineLogJson.h"
#include "support/Error.h"
#include "support/Json.h"

namespace parlendo {
namespace {

using pipeline_log_json::optionalView;

// Reads the form appendMetadataMember writes, where the integer 5 is {"int":{"_0":5}}: the case
// name selects the type and "_0" holds the payload.
PipelineLogValue decodeValue(const json::Json& value) {
    const auto [caseName, payload] =
        json::decodeEnumCase(value, {"string", "int", "double", "bool", "redacted"});
    if (caseName == "string") return PipelineLogValue::string(json::asString(*payload, "_0"));
    if (caseName == "int") return PipelineLogValue::integer(json::asInt64(*payload, "_0"));
    if (caseName == "double") return PipelineLogValue::real(json::asDouble(*payload, "_0"));
    if (caseName == "bool") return PipelineLogValue::boolean(json::asBool(*payload, "_0"));
    return PipelineLogValue::redacted(json::asString(*payload, "_0"));
}

PipelineLogEntry decodeObject(const json::Json& object) {
    if (!object.is_object()) throw DecodingError("Expected to decode a dictionary but found another value.");
    PipelineLogEntry entry;
    entry.id = json::requireUuid(object, "id");
    const std::string timestamp = json::requireString(object, "timestamp");
    const auto date = parseIso8601(timestamp, false);
    if (!date) throw DecodingError("Invalid ISO-8601 date: " + timestamp);
    entry.timestamp = *date;
    const std::string level = json::requireString(object, "level");
    const auto parsedLevel = pipelineLogLevelFromRawValue(level);
    if (!parsedLevel)
        throw DecodingError("Cannot initialize PipelineLogLevel from invalid String value " + level);
    entry.level = *parsedLevel;
    entry.source = json::requireString(object, "source");
    entry.category = json::requireString(object, "category");
    entry.event = json::requireString(object, "event");
    // Encoding leaves out unset optionals, so from here to formatId a missing member is normal, as
    // in an entry logged without a context.
    entry.message = json::optionalString(object, "message");
    entry.sessionId = json::optionalUuid(object, "sessionId");
    entry.relativeMs = json::optionalInt64(object, "relativeMs");
    entry.hostBundleId = json::optionalString(object, "hostBundleId");
    entry.formatId = json::optionalString(object, "formatId");
    const json::Json& metadata = json::member(object, "metadata");
    if (!metadata.is_object()) throw DecodingError("metadata: expected a dictionary.");
    for (const auto& [key, value] : metadata.items())
        entry.metadata.insert_or_assign(key, decodeValue(value));
    entry.file = json::requireString(object, "file");
    entry.function = json::requireString(object, "function");
    entry.line = json::requireInt64(object, "line");
    return entry;
}

}  // namespace

std::optional<std::string> PipelineLogEntry::encodeJson() const {
    std::string out;
    // A starting size only: message and metadata are not counted, and the string grows when they
    // need more.
    out.reserve(320 + source.size() + category.size() + event.size() + file.size() + function.size());
    // Kept in a local because Head stores just a view of the text, which must stay alive during
    // appendHead.
    const std::string timestampText = iso8601WholeSeconds(timestamp);
    pipeline_log_json::appendHead(out, {id, timestampText, level, source, category, event,
                                        optionalView(message), sessionId ? &*sessionId : nullptr, relativeMs,
                                        optionalView(hostBundleId), optionalView(formatId)});
    bool first = true;
    for (const auto& [key, value] : metadata) {
        // One non-finite double gives up the whole entry, and the partly written text is
        // discarded.
        if (!pipeline_log_json::appendMetadataMember(out, first, key, value)) return std::nullopt;
        first = false;
    }
    // The prefix is empty because file already includes the module name and "/"; passing
    // kFilePrefix here would write it twice.
    pipeline_log_json::appendTail(out, {}, file, function, line);
    return out;
}

PipelineLogEntry PipelineLogEntry::decodeJson(std::string_view line) {
    return decodeObject(json::parse(line));
}

}  // namespace parlendo
