#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace parlendo {

// A typed metadata value of a log entry. Its JSON form is {"<case>":{"_0":payload}} with the case
// names "string", "int", "double", "bool" and "redacted".
class PipelineLogValue {
  public:
    enum class Kind { string, integer, real, boolean, redacted };

    static PipelineLogValue string(std::string text) { return {Kind::string, std::move(text)}; }
    static PipelineLogValue integer(std::int64_t value) {
        PipelineLogValue result(Kind::integer);
        result.integer_ = value;
        return result;
    }
    static PipelineLogValue real(double value) {
        PipelineLogValue result(Kind::real);
        result.real_ = value;
        return result;
    }
    static PipelineLogValue boolean(bool value) {
        PipelineLogValue result(Kind::boolean);
        result.boolean_ = value;
        return result;
    }
    // A placeholder for text that must not be logged; the description says what it stands for.
    static PipelineLogValue redacted(std::string description) {
        return {Kind::redacted, std::move(description)};
    }

    // Dictated text as logged: the text itself when includeText is set, else redacted as "len=N"
    // with N the number of user-perceived characters.
    static PipelineLogValue dictatedText(std::string_view text, bool includeText);

    Kind kind() const noexcept { return kind_; }
    // The JSON case name: "string", "int", "double", "bool" or "redacted".
    std::string_view caseName() const noexcept;

    // Payload accessors, meaningful for the matching kind (text() serves string and redacted).
    const std::string& text() const noexcept { return text_; }
    std::int64_t integerValue() const noexcept { return integer_; }
    double realValue() const noexcept { return real_; }
    bool boolValue() const noexcept { return boolean_; }

    // One-line rendering: the text, the number, "true"/"false", or "[REDACTED]" with " (payload)"
    // when the redacted payload is not empty.
    std::string displayText() const;

    // Same case and equal payloads; a NaN equals nothing, a string never equals a redacted text.
    bool operator==(const PipelineLogValue& other) const noexcept;

  private:
    PipelineLogValue(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

    // Only the member of the value's kind is meaningful; the others stay zero.
    Kind kind_;
    std::string text_;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
    bool boolean_ = false;
};

using PipelineLogMetadata = std::map<std::string, PipelineLogValue>;
using PipelineLogField = std::pair<std::string_view, PipelineLogValue>;

// The metadata of one log call, borrowed for the duration of the call: either a braced list
// ({{"chars", PipelineLogValue::integer(5)}}) or a map built beforehand. Only ever a parameter:
// a variable of this type would outlive the braced list it refers to.
class PipelineLogFields {
  public:
    PipelineLogFields() noexcept = default;
    PipelineLogFields(std::initializer_list<PipelineLogField> fields) noexcept : list_(fields) {}
    PipelineLogFields(const PipelineLogMetadata& map) noexcept : map_(&map) {}

    // Calls visit(key, value) for every distinct key; of repeated keys in a list the last wins.
    template <typename Visit>
    void forEach(Visit&& visit) const {
        if (map_ != nullptr) {
            for (const auto& [key, value] : *map_) visit(std::string_view(key), value);
            return;
        }
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            bool repeatedLater = false;
            for (auto later = it + 1; later != list_.end() && !repeatedLater; ++later) {
                repeatedLater = later->first == it->first;
            }
            if (!repeatedLater) visit(it->first, it->second);
        }
    }

    // Bytes of keys and texts, for sizing the encoded line.
    std::size_t textSize() const noexcept;
    std::size_t count() const noexcept { return map_ != nullptr ? map_->size() : list_.size(); }

  private:
    std::initializer_list<PipelineLogField> list_;
    const PipelineLogMetadata* map_ = nullptr;
};

}  // namespace parlendo
