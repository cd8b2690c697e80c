#include "storage/HistoryFastDecoder.h"

#include <simdjson.h>

namespace parlendo {
namespace {

using simdjson::dom::element;

// The general parser's limits (support/JsonParse.cpp): a text beyond them is its to refuse.
constexpr std::size_t kMaxDepth = 512;
constexpr std::size_t kMaxMembers = 100'000;

// Members are counted with their repeats, so an object near the limit goes to the general
// parser even where it would pass there: that costs time, never a different answer.
bool withinLimits(element value, std::size_t depth) {
    if (simdjson::dom::array items; value.get(items) == simdjson::SUCCESS) {
        if (depth > kMaxDepth) return false;
        for (element item : items) {
            if (!withinLimits(item, depth + 1)) return false;
        }
    } else if (simdjson::dom::object object; value.get(object) == simdjson::SUCCESS) {
        if (depth > kMaxDepth) return false;
        std::size_t members = 0;
        for (simdjson::dom::key_value_pair member : object) {
            if (++members > kMaxMembers || !withinLimits(member.value, depth + 1)) return false;
        }
    }
    return true;
}

// Texts simdjson reads where the general parser may not: a byte-order mark it skips, and escaped
// surrogates, which it checks pairwise. Neither appears in a file this program wrote.
bool needsGeneralParser(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) return true;
    for (std::size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 2)) {
        if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D')) return true;
    }
    return false;
}

// The members a clip is read from; each the last of its name, as the general parser keeps it.
struct ClipMembers {
    std::optional<element> id, rawText, formattedText, rewrittenText, formatId, tone, formatName, hostApp,
        timestamp;

    void take(std::string_view key, element value) {
        std::optional<element>* slot = key == "id"              ? &id
                                       : key == "rawText"       ? &rawText
                                       : key == "formattedText" ? &formattedText
                                       : key == "rewrittenText" ? &rewrittenText
                                       : key == "formatId"      ? &formatId
                                       : key == "tone"          ? &tone
                                       : key == "formatName"    ? &formatName
                                       : key == "hostApp"       ? &hostApp
                                       : key == "timestamp"     ? &timestamp
                                                                : nullptr;
        if (slot != nullptr) *slot = value;
    }
};

std::optional<std::string_view> text(const std::optional<element>& value) {
    std::string_view found;
    if (!value || value->get(found) != simdjson::SUCCESS) return std::nullopt;
    return found;
}

std::optional<std::string> ownedText(const std::optional<element>& value) {
    if (const auto found = text(value)) return std::string(*found);
    return std::nullopt;
}

// Integers as doubles, as the general parser's reads give them.
std::optional<double> number(const std::optional<element>& value) {
    double found = 0;
    if (!value || value->get(found) != simdjson::SUCCESS) return std::nullopt;
    return found;
}

// As TranscriptionEntry::fromJson, over simdjson's values.
TranscriptionEntry clipOf(const ClipMembers& members, Date now) {
    TranscriptionEntry entry;
    const std::optional<std::string_view> idText = text(members.id);
    const std::optional<Uuid> parsedId = idText ? Uuid::parse(*idText) : std::nullopt;
    entry.id = parsedId ? *parsedId : Uuid::random();
    entry.rawText = ownedText(members.rawText).value_or("");
    std::optional<std::string_view> formatted = text(members.formattedText);
    if (!formatted) formatted = text(members.rewrittenText);
    entry.formattedText = std::string(formatted.value_or(""));
    std::optional<std::string_view> format = text(members.formatId);
    if (!format) format = text(members.tone);
    entry.formatId = format ? TranscriptionEntry::legacyFormatId(*format) : std::string("text");
    entry.formatName = ownedText(members.formatName);
    entry.hostApp = ownedText(members.hostApp);
    const std::optional<double> timestamp = number(members.timestamp);
    entry.timestamp = timestamp ? Date{*timestamp} : now;
    return entry;
}

}  // namespace

std::optional<std::vector<TranscriptionEntry>> decodeHistoryFast(std::string_view text, Date now) {
    if (needsGeneralParser(text)) return std::nullopt;
    // A parser of its own per call: one kept for the next load would hold several times the
    // file's size for the life of the program.
    simdjson::dom::parser parser;
    element document;
    simdjson::dom::array clips;
    if (parser.parse(text.data(), text.size()).get(document) != simdjson::SUCCESS ||
        document.get(clips) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    std::vector<TranscriptionEntry> entries;
    entries.reserve(clips.size());
    for (element clip : clips) {
        simdjson::dom::object object;
        if (clip.get(object) != simdjson::SUCCESS) return std::nullopt;
        ClipMembers members;
        std::size_t count = 0;
        for (simdjson::dom::key_value_pair member : object) {
            if (++count > kMaxMembers || !withinLimits(member.value, 3)) return std::nullopt;
            members.take(member.key, member.value);
        }
        entries.push_back(clipOf(members, now));
    }
    return entries;
}

}  // namespace parlendo
