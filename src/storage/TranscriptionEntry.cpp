/*
 * Converts history clips to and from JSON text and defines their order. Reading tries the fast
 * decoder first and falls back to a full parse, where each array element is decoded on its own
 * with defaults for unusable members. Writing appends straight to one string and gives up at the
 * first clip that cannot be encoded. Both directions keep the array's order; neither sorts.
 */
#include "storage/TranscriptionEntry.h"

#include "storage/HistoryFastDecoder.h"
#include "support/Text.h"

namespace parlendo {
namespace {

// A member's text when it is present and a string; anything else counts as missing.
const std::string* textMember(const json::Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    // Borrowed from the object, with no copy made; callers copy the text while the object is
    // alive.
    return found->get_ptr<const std::string*>();
}

std::optional<std::string> optionalText(const json::Json& object, const char* key) {
    if (const std::string* text = textMember(object, key)) return *text;
    return std::nullopt;
}

bool appendMember(std::string& out, std::string_view key, std::string_view value) {
    // The comma comes first, so another member must already have been written; appendJson starts
    // with the id for this reason. The key is written unescaped.
    out += ",\"";
    out += key;
    out += "\":";
    return json::appendString(out, value);
}

}  // namespace

std::string TranscriptionEntry::legacyFormatId(std::string_view tone) {
    const std::string lowered = text::lowercased(tone);
    if (lowered == "professional" || lowered == "pro") return "email";
    if (lowered == "formal") return "formal";
    return std::string(tone);
}

bool TranscriptionEntry::comesBefore(const TranscriptionEntry& a, const TranscriptionEntry& b) {
    if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
    // Equal timestamps and ids give false both ways, as a sort's comparison requires.
    return a.id.lower() > b.id.lower();
}

TranscriptionEntry TranscriptionEntry::fromJson(const json::Json& value, Date now) {
    if (!value.is_object()) throw DecodingError("TranscriptionEntry: expected an object");
    TranscriptionEntry entry;
    const std::string* idText = textMember(value, "id");
    const std::optional<Uuid> parsedId = idText ? Uuid::parse(*idText) : std::nullopt;
    // An entry without a usable id gets a different one on each decode.
    entry.id = parsedId ? *parsedId : Uuid::random();
    entry.rawText = optionalText(value, "rawText").value_or("");
    const std::string* formatted = textMember(value, "formattedText");
    // The old key is read only when the new one is missing or not a string; an empty formattedText
    // still wins.
    if (!formatted) formatted = textMember(value, "rewrittenText");
    entry.formattedText = formatted ? *formatted : std::string();
    const std::string* format = textMember(value, "formatId");
    if (!format) format = textMember(value, "tone");
    // The mapping also applies to formatId itself, so a stored "Pro" becomes "email" under either
    // key.
    entry.formatId = format ? legacyFormatId(*format) : std::string("text");
    entry.formatName = optionalText(value, "formatName");
    entry.hostApp = optionalText(value, "hostApp");
    auto timestamp = value.find("timestamp");
    const bool hasTimestamp = timestamp != value.end() && timestamp->is_number();
    entry.timestamp = hasTimestamp ? Date{timestamp->get<double>()} : now;
    return entry;
}

bool TranscriptionEntry::appendJson(std::string& out) const {
    out += "{\"id\":\"";
    out += id.upper();
    out += '"';
    // Stops at the first text that fails, leaving out partly written.
    bool ok = appendMember(out, "rawText", rawText) && appendMember(out, "formattedText", formattedText) &&
              appendMember(out, "formatId", formatId);
    if (ok && formatName) ok = appendMember(out, "formatName", *formatName);
    if (ok && hostApp) ok = appendMember(out, "hostApp", *hostApp);
    if (!ok) return false;
    out += ",\"timestamp\":";
    if (!json::appendDouble(out, timestamp.secondsSinceReference)) return false;
    out += '}';
    return true;
}

std::vector<TranscriptionEntry> TranscriptionEntry::decodeList(std::string_view text, Date now) {
    // An empty optional means the fast decoder gave no result, which is different from an empty
    // list.
    if (std::optional<std::vector<TranscriptionEntry>> entries = decodeHistoryFast(text, now))
        return *std::move(entries);
    return decodeTree(text, now);
}

std::vector<TranscriptionEntry> TranscriptionEntry::decodeTree(std::string_view text, Date now) {
    const json::Json document = json::parse(text);
    if (!document.is_array())
        throw DecodingError("Expected to decode Array but found another value instead.");
    std::vector<TranscriptionEntry> entries;
    entries.reserve(document.size());
    for (const json::Json& element : document) entries.push_back(fromJson(element, now));
    return entries;
}

std::optional<std::string> TranscriptionEntry::encodeList(std::span<const TranscriptionEntry> entries) {
    std::string out;
    std::size_t estimate = 2;
    for (const TranscriptionEntry& entry : entries) {
        estimate += 160 + entry.rawText.size() + entry.formattedText.size() + entry.formatId.size();
    }
    // The estimate allows 160 bytes per clip beyond the three counted texts, plus a sixteenth for
    // escapes: one clip with 438 bytes of text gives 600, so 637 are reserved. A low estimate only
    // costs a reallocation.
    out.reserve(estimate + estimate / 16);
    out += '[';
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        // The partial array is dropped, so no caller sees a truncated history.
        if (!entries[i].appendJson(out)) return std::nullopt;
    }
    out += ']';
    return out;
}

}  // namespace parlendo
