/*
 * Checks a request against a table of field rules per endpoint and hands back its parsed body and
 * session id. checkRequest goes from the method to the headers, the session id in the path and
 * then the body, and each check reports a fault by throwing, so code after a check can rely on it.
 * The header and base64 helpers at the end are also usable on their own.
 */
#include "server/RequestValidator.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "support/Text.h"
#include "support/Uuid.h"

namespace parlendo::standin {

namespace {

// All kinds but structure, boolean, audio and customWords accept free text; text allows an empty
// string, nonEmptyText does not. A string of spaces passes both, since only emptiness is tested.
enum class FieldKind { text, nonEmptyText, structure, boolean, audio, customWords };

struct FieldRule {
    std::string_view name;
    FieldKind kind;
    // False lets the field be left out, but when present it is checked like the others, and null
    // is refused.
    bool required;
};

constexpr FieldRule kTranscribe[] = {{"audioBase64", FieldKind::audio, true},
                                     {"mimeType", FieldKind::nonEmptyText, true},
                                     {"language", FieldKind::nonEmptyText, false}};
constexpr FieldRule kFormat[] = {{"transcript", FieldKind::text, true},
                                 {"structure", FieldKind::structure, true},
                                 {"correctASRErrors", FieldKind::boolean, true}};
constexpr FieldRule kTranscribeAndFormat[] = {{"audioBase64", FieldKind::audio, true},
                                              {"mimeType", FieldKind::nonEmptyText, true},
                                              {"structure", FieldKind::structure, true}};
constexpr FieldRule kSessionStart[] = {{"structure", FieldKind::structure, true}};
constexpr FieldRule kFinalize[] = {{"audioBase64", FieldKind::audio, true},
                                   {"mimeType", FieldKind::nonEmptyText, true},
                                   {"language", FieldKind::text, false},
                                   {"structure", FieldKind::structure, true},
                                   {"customWords", FieldKind::customWords, true}};
constexpr FieldRule kPolish[] = {{"structure", FieldKind::structure, true},
                                 {"correctASRErrors", FieldKind::boolean, true}};
constexpr FieldRule kRealtimeStart[] = {{"format", FieldKind::structure, true},
                                        {"hostApp", FieldKind::text, false},
                                        {"languageHint", FieldKind::text, false},
                                        {"surface", FieldKind::text, true},
                                        {"clientSessionId", FieldKind::text, false}};

// The spans view constant tables, so they stay valid after the return. A value outside the switch
// gets an empty span, under which checkBody refuses any field at all.
std::span<const FieldRule> rulesFor(Endpoint endpoint) {
    switch (endpoint) {
        case Endpoint::transcribe:
            return kTranscribe;
        case Endpoint::format:
            return kFormat;
        case Endpoint::transcribeAndFormat:
            return kTranscribeAndFormat;
        case Endpoint::dictationStart:
            return kSessionStart;
        case Endpoint::dictationFinalize:
            return kFinalize;
        case Endpoint::dictationPolish:
            return kPolish;
        case Endpoint::realtimeStart:
            return kRealtimeStart;
    }
    return {};
}

[[noreturn]] void reject(std::string message) {
    throw RequestRejected(400, std::move(message));
}

bool isBlank(std::string_view value) {
    return text::trimWhitespaceAndNewlines(value).empty();
}

// The header is optional, but once sent it must be well formed. The token may hold inner spaces
// but none at its ends: "Bearer abc" passes, while "Bearer  abc" with two spaces leaves " abc" and
// is refused.
void checkAuthorization(const RecordedRequest& request) {
    const std::string* value = header(request, "authorization");
    if (!value) return;
    constexpr std::string_view kPrefix = "Bearer ";
    // The min keeps substr in range for a value shorter than the prefix: "Bear" gives substr(4),
    // an empty token, instead of an out_of_range exception.
    const std::string_view token = std::string_view(*value).substr(std::min(value->size(), kPrefix.size()));
    if (!value->starts_with(kPrefix) || token.empty() || text::trimWhitespaceAndNewlines(token) != token) {
        reject("header Authorization must be \"Bearer <token>\"");
    }
}

void checkHeaders(Endpoint endpoint, const RecordedRequest& request) {
    checkContentType(request);
    requireHeader(request, "x-device-token", "X-Device-Token");
    checkAuthorization(request);
    requireHeader(request, "x-app-platform", "X-App-Platform");
    requireHeader(request, "x-app-bundle-id", "X-App-Bundle-ID");
    // The preview header may be absent everywhere, even on a realtime start; when present it is
    // accepted there only, with this one exact value.
    const std::string* preview = header(request, "x-parlendo-preview");
    if (!preview) return;
    if (endpoint != Endpoint::realtimeStart) reject("unexpected header X-Parlendo-Preview");
    if (*preview != "realtime-v2") reject("header X-Parlendo-Preview must be realtime-v2");
}

void requireString(const json::Json& value, const std::string& name) {
    if (value.is_null()) reject(fmt::format("field {} must not be null", name));
    if (!value.is_string()) reject(fmt::format("field {} must be a string", name));
}

// Unknown keys are reported before missing ones, as in checkBody. The index goes into the
// messages, so the second entry's fault reads like "missing field customWords[1].id".
void checkCustomWord(const json::Json& word, std::size_t index) {
    const std::string prefix = fmt::format("customWords[{}]", index);
    if (!word.is_object()) reject(fmt::format("field {} must be an object", prefix));
    for (const auto& [key, value] : word.items()) {
        if (key != "id" && key != "original" && key != "replacement") {
            reject(fmt::format("unexpected field {}.{}", prefix, key));
        }
    }
    for (const char* key : {"id", "original", "replacement"}) {
        const std::string name = prefix + "." + key;
        // This has to come before word[key], because indexing a const JSON object requires the key
        // to exist.
        if (!word.contains(key)) reject("missing field " + name);
        requireString(word[key], name);
    }
    const auto& id = word["id"].get_ref<const std::string&>();
    const auto uuid = Uuid::parse(id);
    // Comparing with the canonical upper-case form also refuses ids that parse but are spelled
    // differently, such as with lower-case letters.
    if (!uuid || uuid->upper() != id) reject(fmt::format("field {}.id must be an upper-case UUID", prefix));
}

// Works in two stages: kinds that are not strings are settled and return in the first switch, and
// what remains must be a string before the second looks at its content. A new kind that is not a
// string therefore belongs in the first switch, or requireString will refuse it.
void checkField(const json::Json& value, const FieldRule& rule) {
    const std::string name(rule.name);
    if (value.is_null()) reject(fmt::format("field {} must not be null", name));
    switch (rule.kind) {
        case FieldKind::boolean:
            if (!value.is_boolean()) reject(fmt::format("field {} must be a boolean", name));
            return;
        case FieldKind::customWords:
            if (!value.is_array()) reject(fmt::format("field {} must be an array", name));
            for (std::size_t i = 0; i < value.size(); ++i) checkCustomWord(value[i], i);
            return;
        default:
            break;
    }
    requireString(value, name);
    const auto& text = value.get_ref<const std::string&>();
    switch (rule.kind) {
        case FieldKind::nonEmptyText:
            if (text.empty()) reject(fmt::format("field {} must not be empty", name));
            break;
        case FieldKind::structure:
            if (text != "text" && text != "email" && text != "notes" && text != "formal" &&
                text != "social") {
                reject(fmt::format("field {} must be one of text, email, notes, formal, social", name));
            }
            break;
        case FieldKind::audio:
            if (text.empty()) reject(fmt::format("field {} is empty", name));
            if (!isStrictBase64(text)) reject(fmt::format("field {} is not valid base64", name));
            break;
        default:
            break;
    }
}

json::Json parseBody(const std::string& body) {
    json::Json parsed;
    try {
        parsed = json::parse(body);
    } catch (const std::exception& e) {
        reject(fmt::format("body is not valid JSON: {}", e.what()));
    }
    // Valid JSON such as [] or 3 stops here, since the later checks look fields up by name.
    if (!parsed.is_object()) reject("body must be a JSON object");
    return parsed;
}

// The first pass refuses fields without a rule, the second looks for each rule's field. A body
// with both a stray and a missing field is thus answered with the stray one.
void checkBody(Endpoint endpoint, const json::Json& body) {
    const auto rules = rulesFor(endpoint);
    for (const auto& item : body.items()) {
        const std::string& key = item.key();
        const bool known = std::any_of(rules.begin(), rules.end(),
                                       [&key](const FieldRule& rule) { return rule.name == key; });
        if (!known) reject(fmt::format("unexpected field {}", key));
    }
    for (const FieldRule& rule : rules) {
        const auto it = body.find(std::string(rule.name));
        if (it == body.end()) {
            if (rule.required) reject(fmt::format("missing field {}", rule.name));
            continue;
        }
        checkField(*it, rule);
    }
}

// Only finalize and polish carry an id in the path; the others get an empty string. Blankness is
// tested after decoding, so "%20" is refused as well.
std::string sessionIdOf(const EndpointMatch& match) {
    if (match.endpoint != Endpoint::dictationFinalize && match.endpoint != Endpoint::dictationPolish)
        return {};
    auto decoded = percentDecode(match.sessionSegment);
    if (!decoded) reject("session id in the path is not valid percent-encoding");
    if (isBlank(*decoded)) reject("session id in the path is blank");
    return std::move(*decoded);
}

}  // namespace

// The pointer refers into request.headers and is valid only as long as the request is; null means
// the header is absent.
const std::string* header(const RecordedRequest& request, const std::string& lowerName) {
    const auto it = request.headers.find(lowerName);
    return it == request.headers.end() ? nullptr : &it->second;
}

void requireHeader(const RecordedRequest& request, const std::string& lowerName, std::string_view shownName) {
    const std::string* value = header(request, lowerName);
    if (!value) reject(fmt::format("missing header {}", shownName));
    if (isBlank(*value)) reject(fmt::format("header {} is blank", shownName));
}

void checkContentType(const RecordedRequest& request) {
    const std::string* value = header(request, "content-type");
    if (!value) reject("missing header Content-Type");
    // Without a ';' find gives npos and substr keeps the whole value. "Application/JSON;
    // charset=utf-8" is cut to "Application/JSON" and lower-cased, so it passes.
    const std::string mediaType = text::lowercased(text::trimWhitespace(value->substr(0, value->find(';'))));
    if (mediaType != "application/json") reject("header Content-Type must be application/json");
}

// Empty text counts as valid, which is why checkField tests for emptiness separately.
bool isStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    std::size_t padding = 0;
    // A non-empty text has at least four characters here, so size() - 2 is in range. "TWE=" has
    // padding 1 and "TQ==" has 2; any '=' further forward fails the alphabet test below, so "T==="
    // is refused.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const char c = text[i];
        const bool valid = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '+' || c == '/';
        if (!valid) return false;
    }
    return true;
}

CheckedRequest checkRequest(const EndpointMatch& match, const RecordedRequest& request) {
    if (request.method != "POST") {
        throw RequestRejected(405, fmt::format("method {} is not allowed; use POST", request.method));
    }
    checkHeaders(match.endpoint, request);
    CheckedRequest checked;
    checked.sessionId = sessionIdOf(match);
    checked.body = parseBody(request.body);
    checkBody(match.endpoint, checked.body);
    return checked;
}

}  // namespace parlendo::standin
