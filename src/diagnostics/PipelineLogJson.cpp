#include "diagnostics/PipelineLogJson.h"

#include "support/Json.h"
#include "support/Text.h"

namespace parlendo::pipeline_log_json {
namespace {

// A quoted JSON string. Text that is not valid UTF-8 (which a log call may receive from a
// server reply or a file) is written with U+FFFD in place of the bad bytes rather than losing
// the entry.
void appendText(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    if (json::appendString(out, text)) return;
    out.resize(start);
    json::appendString(out, text::toUtf8(text::toUtf32(text)));
}

// prefix followed by text as one quoted string, without building the joined text.
void appendJoinedText(std::string& out, std::string_view prefix, std::string_view text) {
    if (prefix.empty()) {
        appendText(out, text);
        return;
    }
    appendText(out, prefix);
    out.pop_back();  // the closing quote
    const std::size_t open = out.size();
    appendText(out, text);
    out.erase(open, 1);  // the opening quote
}

// The upper-case 8-4-4-4-12 form, quoted, written in place (Uuid::upper would allocate).
void appendUuid(std::string& out, const Uuid& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('"');
    const auto& bytes = id.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0F]);
    }
    out.push_back('"');
}

void appendOptionalText(std::string& out, std::string_view member,
                        const std::optional<std::string_view>& text) {
    if (!text) return;
    out.append(member);
    appendText(out, *text);
}

}  // namespace

void appendHead(std::string& out, const Head& head) {
    out.append("{\"id\":");
    appendUuid(out, head.id);
    out.append(",\"timestamp\":");
    appendText(out, head.timestamp);
    out.append(",\"level\":\"").append(rawValue(head.level)).push_back('"');
    out.append(",\"source\":");
    appendText(out, head.source);
    out.append(",\"category\":");
    appendText(out, head.category);
    out.append(",\"event\":");
    appendText(out, head.event);
    appendOptionalText(out, ",\"message\":", head.message);
    if (head.sessionId != nullptr) {
        out.append(",\"sessionId\":");
        appendUuid(out, *head.sessionId);
    }
    if (head.relativeMs) {
        out.append(",\"relativeMs\":");
        json::appendInt64(out, *head.relativeMs);
    }
    appendOptionalText(out, ",\"hostBundleId\":", head.hostBundleId);
    appendOptionalText(out, ",\"formatId\":", head.formatId);
    out.append(",\"metadata\":{");
}

bool appendMetadataMember(std::string& out, bool first, std::string_view key, const PipelineLogValue& value) {
    if (!first) out.push_back(',');
    appendText(out, key);
    out.append(":{\"").append(value.caseName()).append("\":{\"_0\":");
    switch (value.kind()) {
        case PipelineLogValue::Kind::string:
        case PipelineLogValue::Kind::redacted:
            appendText(out, value.text());
            break;
        case PipelineLogValue::Kind::integer:
            json::appendInt64(out, value.integerValue());
            break;
        case PipelineLogValue::Kind::real:
            if (!json::appendDouble(out, value.realValue())) return false;
            break;
        case PipelineLogValue::Kind::boolean:
            out.append(value.boolValue() ? "true" : "false");
            break;
    }
    out.append("}}");
    return true;
}

void appendTail(std::string& out, std::string_view filePrefix, std::string_view file,
                std::string_view function, std::int64_t line) {
    out.append("},\"file\":");
    appendJoinedText(out, filePrefix, file);
    out.append(",\"function\":");
    appendText(out, function);
    out.append(",\"line\":");
    json::appendInt64(out, line);
    out.push_back('}');
}

}  // namespace parlendo::pipeline_log_json
