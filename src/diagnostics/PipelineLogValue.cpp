/*
 * Implements typed log values and the size estimate for one log call's metadata. The factory for
 * dictated text chooses between a plain string and a redacted length, and from then on the kind
 * decides which payload member is compared, rendered or counted. String and redacted values share
 * the text payload, so the kind alone keeps them apart.
 */
#include "diagnostics/PipelineLogValue.h"

#include <fmt/format.h>

#include "support/Text.h"

namespace parlendo {

PipelineLogValue PipelineLogValue::dictatedText(std::string_view text, bool includeText) {
    if (includeText) return string(std::string(text));
    // Only the length survives, never the text: with includeText false, "hello" becomes the
    // payload "len=5", which displayText() renders as "[REDACTED] (len=5)".
    return redacted(fmt::format("len={}", text::graphemeCount(text)));
}

std::string_view PipelineLogValue::caseName() const noexcept {
    switch (kind()) {
        case Kind::string:
            return "string";
        case Kind::integer:
            return "int";
        case Kind::real:
            return "double";
        case Kind::boolean:
            return "bool";
        case Kind::redacted:
            return "redacted";
    }
    // Reached only by a value outside the five enumerators, as every case above returns.
    return "string";
}

bool PipelineLogValue::operator==(const PipelineLogValue& other) const noexcept {
    if (kind_ != other.kind_) return false;
    switch (kind_) {
        case Kind::string:
        case Kind::redacted:
            return text_ == other.text_;
        case Kind::integer:
            return integer_ == other.integer_;
        case Kind::real:
            return real_ == other.real_;
        case Kind::boolean:
            return boolean_ == other.boolean_;
    }
    return false;
}

std::string PipelineLogValue::displayText() const {
    switch (kind()) {
        case Kind::string:
            return text();
        case Kind::integer:
            return fmt::format("{}", integerValue());
        case Kind::real:
            return fmt::format("{}", realValue());  // shortest text that reads back
        case Kind::boolean:
            return boolValue() ? "true" : "false";
        case Kind::redacted:
            return text().empty() ? "[REDACTED]" : fmt::format("[REDACTED] ({})", text());
    }
    return {};
}

// Numbers and booleans add only their key, so {"chars", integer(5)} counts 5 bytes. Repeated keys
// in a list are each counted, although forEach() visits just the last one, so the sum can exceed
// the visited keys and texts.
std::size_t PipelineLogFields::textSize() const noexcept {
    std::size_t size = 0;
    const auto add = [&size](std::string_view key, const PipelineLogValue& value) {
        size += key.size();
        if (value.kind() == PipelineLogValue::Kind::string ||
            value.kind() == PipelineLogValue::Kind::redacted) {
            size += value.text().size();
        }
    };
    if (map_ != nullptr) {
        for (const auto& [key, value] : *map_) add(key, value);
    } else {
        for (const auto& [key, value] : list_) add(key, value);
    }
    return size;
}

}  // namespace parlendo
