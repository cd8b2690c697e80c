/*
 * Turns a workflow event into one info-level log record. The handler first fills a metadata map
 * from the snapshot and the event's name, then visits the event's variant so that the visitor adds
 * the keys of the case it holds, and last passes the finished map to the log.
 */
#include "app/workflow/WorkflowAuditHook.h"

#include <string>
#include <variant>

#include "diagnostics/PipelineLog.h"

namespace parlendo {
namespace {

// The event's own keys; the dictated text never appears, only its character count.
struct EventFields {
    // Refers to the handler's own map, so what the visitor adds is there when the record is
    // written.
    PipelineLogMetadata& metadata;

    void operator()(const WorkflowEvent::TranscriptionCommitted& event) const {
        metadata.insert_or_assign("chars", PipelineLogValue::integer(event.chars));
        // Kept apart from "formatId", which holds the snapshot's format: under the same key this
        // value would replace it.
        metadata.insert_or_assign("eventFormatId", PipelineLogValue::string(event.formatId));
    }
    void operator()(const WorkflowEvent::CommandExecuted& event) const {
        metadata.insert_or_assign("command", PipelineLogValue::string(event.command));
        metadata.insert_or_assign("chars", PipelineLogValue::integer(event.chars));
    }
    void operator()(const WorkflowEvent::TextPasted& event) const {
        metadata.insert_or_assign("chars", PipelineLogValue::integer(event.chars));
        metadata.insert_or_assign("trigger", PipelineLogValue::string(event.trigger));
        metadata.insert_or_assign("action", PipelineLogValue::string(std::string(rawValue(event.action))));
        metadata.insert_or_assign("reason", PipelineLogValue::string(event.reason));
    }
};

}  // namespace

void WorkflowAuditHook::handle(const WorkflowEvent& event, const WorkflowSnapshot& snapshot) {
    // A host without a bundle identifier is recorded as an empty string, so the key is present in
    // every record.
    PipelineLogMetadata metadata{
        {"hookId", PipelineLogValue::string(std::string(kId))},
        {"formatId", PipelineLogValue::string(snapshot.formatId)},
        {"recordingMode", PipelineLogValue::string(snapshot.recordingMode)},
        {"isRecording", PipelineLogValue::boolean(snapshot.isRecording)},
        {"hostAppName", PipelineLogValue::string(snapshot.hostAppName)},
        {"hostAppBundleId", PipelineLogValue::string(snapshot.hostAppBundleId.value_or(""))},
        {"event", PipelineLogValue::string(std::string(event.name()))},
    };
    std::visit(EventFields{metadata}, event.value);
    log_.log(kEvent, PipelineLogLevel::info, kCategory, std::nullopt, std::nullopt, metadata,
             LogSite("handle(event:snapshot:)"));
}

}  // namespace parlendo
