#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "app/workflow/WorkflowRouteDecision.h"

namespace parlendo {

// What the hooks are told. Character counts are user-perceived characters; the dictated text
// itself never travels in an event.
struct WorkflowEvent {
    // A dictation finished: chars of the delivered text (0 when nothing was delivered) and the
    // format identifier of the saved entry.
    struct TranscriptionCommitted {
        std::int64_t chars = 0;
        std::string formatId;
        bool operator==(const TranscriptionCommitted&) const = default;
    };
    struct CommandExecuted {
        std::string command;
        std::int64_t chars = 0;
        bool operator==(const CommandExecuted&) const = default;
    };
    // A delivery pasted or copied a text.
    struct TextPasted {
        std::int64_t chars = 0;
        std::string trigger;
        WorkflowDeliveryAction action = WorkflowDeliveryAction::paste;
        std::string reason;
        bool operator==(const TextPasted&) const = default;
    };

    std::variant<TranscriptionCommitted, CommandExecuted, TextPasted> value;

    static WorkflowEvent transcriptionCommitted(std::int64_t chars, std::string formatId) {
        return {TranscriptionCommitted{chars, std::move(formatId)}};
    }
    static WorkflowEvent commandExecuted(std::string command, std::int64_t chars) {
        return {CommandExecuted{std::move(command), chars}};
    }
    static WorkflowEvent textPasted(std::int64_t chars, std::string trigger, WorkflowDeliveryAction action,
                                    std::string reason) {
        return {TextPasted{chars, std::move(trigger), action, std::move(reason)}};
    }

    // The case name: "transcriptionCommitted", "commandExecuted" or "textPasted".
    std::string_view name() const noexcept;

    bool operator==(const WorkflowEvent&) const = default;
};

}  // namespace parlendo
