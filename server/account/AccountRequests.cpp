/*
 * Recognises account paths and checks requests against fixed tables of fields before anything acts
 * on them. matchAccountEndpoint turns a path into an endpoint, accountMethod gives that endpoint's
 * method, and checkAccountRequest uses both to check method, headers and body in that order. The
 * first breach found throws RequestRejected with a message naming it, so a request with several
 * faults reports one. A missing token is no breach here; bearerToken reports it separately.
 */
#include "server/account/AccountRequests.h"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "server/Endpoint.h"
#include "support/Date.h"
#include "support/Text.h"

namespace parlendo::standin {
namespace {

// Marked as not returning, so code after a call may rely on the condition that was just checked.
[[noreturn]] void reject(std::string message) {
    throw RequestRejected(400, std::move(message));
}

void checkHeaders(const RecordedRequest& request, bool hasBody) {
    if (hasBody) {
        checkContentType(request);
    } else if (header(request, "content-type")) {
        reject("unexpected header Content-Type on a request without a body");
    }
    requireHeader(request, "x-device-token", "X-Device-Token");
    const std::string* platform = header(request, "x-app-platform");
    if (!platform || *platform != "ios") reject("header X-App-Platform must be ios");
    requireHeader(request, "x-app-bundle-id", "X-App-Bundle-ID");
    // A missing header and a bare "Bearer" both pass. bearerToken finds no token in either, so the
    // caller can answer them as unauthenticated and not as malformed.
    if (const std::string* authorization = header(request, "authorization");
        authorization && *authorization != "Bearer" && !authorization->starts_with("Bearer ")) {
        reject("header Authorization must be \"Bearer <token>\"");
    }
}

enum class Kind { text, timestamp, stringMap, boolMap, words };

// One row of a body's shape. The name is a view, so it must refer to text that outlives the table,
// as the string literals below do.
struct Field {
    std::string_view name;
    Kind kind;
    bool required;
};

constexpr std::array kSettingsFields{Field{"defaultFormatId", Kind::text, true},
                                     Field{"appFormatRules", Kind::stringMap, true},
                                     Field{"experimentalFlags", Kind::boolMap, true}};
constexpr std::array kWordsFields{Field{"words", Kind::words, true}};
constexpr std::array kWordFields{Field{"id", Kind::text, true}, Field{"original", Kind::text, true},
                                 Field{"replacement", Kind::text, true}};
constexpr std::array kHistoryFields{Field{"id", Kind::text, true},
                                    Field{"rawText", Kind::text, true},
                                    Field{"formattedText", Kind::text, true},
                                    Field{"formatId", Kind::text, true},
                                    Field{"formatName", Kind::text, false},
                                    Field{"hostApp", Kind::text, false},
                                    Field{"timestamp", Kind::timestamp, true}};

// Declared ahead because the two checks call each other: a word list is a value whose elements are
// objects with fields of their own.
void checkObject(const json::Json& value, std::span<const Field> fields, const std::string& where);

// Checks one value against its kind; name is the full path used in messages. Null is refused
// before the kind is looked at, so an optional field must be left out rather than sent as null.
void checkValue(const json::Json& value, Kind kind, const std::string& name) {
    if (value.is_null()) reject(fmt::format("field {} must not be null", name));
    switch (kind) {
        case Kind::text:
            if (!value.is_string()) reject(fmt::format("field {} must be a string", name));
            return;
        case Kind::timestamp: {
            // Sent in UTC with whole seconds: "yyyy-MM-ddTHH:mm:ssZ".
            const std::string text = value.is_string() ? value.get<std::string>() : std::string();
            // The length and the final Z rule out fractions and numeric offsets, which the parser
            // might accept: the pattern above has 20 characters, and a fraction such as ".123"
            // would make it 24. The parser then judges the digits.
            if (!value.is_string() || text.size() != 20 || text.back() != 'Z' || !parseIso8601(text)) {
                reject(fmt::format("field {} must be an ISO-8601 UTC time in whole seconds", name));
            }
            return;
        }
        case Kind::stringMap:
        case Kind::boolMap:
            if (!value.is_object()) reject(fmt::format("field {} must be an object", name));
            for (const auto& [key, element] : value.items()) {
                // One loop serves both kinds of map. Keys are free, and an empty map passes.
                if (kind == Kind::stringMap ? !element.is_string() : !element.is_boolean()) {
                    reject(fmt::format("field {}.{} must be a {}", name, key,
                                       kind == Kind::stringMap ? "string" : "Boolean"));
                }
            }
            return;
        case Kind::words:
            if (!value.is_array()) reject(fmt::format("field {} must be an array", name));
            for (std::size_t i = 0; i < value.size(); ++i) {
                // The index goes into the path, so a first word without an id is reported as
                // "words[0].id".
                checkObject(value[i], kWordFields, fmt::format("{}[{}]", name, i));
            }
            return;
    }
}

// Refuses unknown fields before looking for missing ones, so a misspelt field is reported under
// the name that was sent. The value "body" for where marks the top level, whose field names carry
// no prefix.
void checkObject(const json::Json& value, std::span<const Field> fields, const std::string& where) {
    if (!value.is_object()) reject(fmt::format("{} must be a JSON object", where));
    for (const auto& [key, element] : value.items()) {
        bool known = false;
        for (const Field& field : fields) known = known || field.name == key;
        if (!known) reject(fmt::format("unknown field {}{}", where == "body" ? "" : where + ".", key));
    }
    for (const Field& field : fields) {
        const std::string name =
            where == "body" ? std::string(field.name) : fmt::format("{}.{}", where, field.name);
        const auto found = value.find(field.name);
        if (found == value.end()) {
            if (field.required) reject(fmt::format("missing field {}", name));
            continue;
        }
        checkValue(*found, field.kind, name);
    }
}

// Splits a path at its slashes and keeps empty parts, so the caller can see them: "/a//b" gives
// "a", "" and "b", and a trailing slash gives an empty last part. A path without a leading slash
// gives no parts. The parts are views into the caller's text and must not outlive it.
std::vector<std::string_view> segments(std::string_view path) {
    std::vector<std::string_view> parts;
    if (!path.starts_with('/')) return parts;
    path.remove_prefix(1);
    while (true) {
        const std::size_t slash = path.find('/');
        parts.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return parts;
}

}  // namespace

// Compares from the end of the path, which is what lets a base path of any length come first: in
// "/x/v1/account/settings" the last three parts decide.
std::optional<AccountMatch> matchAccountEndpoint(std::string_view path) {
    const std::vector<std::string_view> parts = segments(path);
    for (std::string_view part : parts) {
        if (part.empty()) return std::nullopt;
    }
    // Counts from one at the last part. The size must be checked before a call, since a larger
    // count would index outside the vector.
    const auto at = [&](std::size_t fromEnd) { return parts[parts.size() - fromEnd]; };
    if (parts.size() >= 3 && at(3) == "v1" && at(2) == "account") {
        if (at(1) == "bootstrap") return AccountMatch{AccountEndpoint::bootstrap, {}};
        if (at(1) == "settings") return AccountMatch{AccountEndpoint::settings, {}};
        if (at(1) == "custom-words") return AccountMatch{AccountEndpoint::customWords, {}};
        if (at(1) == "history") return AccountMatch{AccountEndpoint::history, {}};
    }
    if (parts.size() >= 4 && at(4) == "v1" && at(3) == "account" && at(2) == "history") {
        // Decoding comes after splitting, so an escaped slash stays inside the id: "a%2Fb" is one
        // part and becomes "a/b".
        if (std::optional<std::string> id = percentDecode(at(1))) {
            return AccountMatch{AccountEndpoint::historyEntry, std::move(*id)};
        }
    }
    return std::nullopt;
}

std::string_view accountMethod(AccountEndpoint endpoint) {
    switch (endpoint) {
        case AccountEndpoint::bootstrap:
            return "GET";
        case AccountEndpoint::settings:
        case AccountEndpoint::customWords:
            return "PUT";
        case AccountEndpoint::history:
            return "POST";
        case AccountEndpoint::historyEntry:
            return "DELETE";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

json::Json checkAccountRequest(const AccountMatch& match, const RecordedRequest& request) {
    const std::string_view method = accountMethod(match.endpoint);
    if (request.method != method)
        throw RequestRejected(405, fmt::format("method not allowed; use {}", method));
    // The request's method is known to equal the endpoint's by now, so this covers the endpoints
    // whose bodies are checked below.
    const bool hasBody = method == "PUT" || method == "POST";
    checkHeaders(request, hasBody);
    if (!hasBody) {
        if (!request.body.empty()) reject("unexpected body");
        return nullptr;
    }
    json::Json body;
    try {
        body = json::parse(request.body);
    } catch (const DecodingError& error) {
        reject(fmt::format("body is not JSON: {}", error.description()));
    }
    switch (match.endpoint) {
        case AccountEndpoint::settings:
            checkObject(body, kSettingsFields, "body");
            break;
        case AccountEndpoint::customWords:
            checkObject(body, kWordsFields, "body");
            break;
        // This is the history POST. The bootstrap and delete endpoints have returned above, as
        // their methods carry no body.
        default:
            checkObject(body, kHistoryFields, "body");
            break;
    }
    return body;
}

std::optional<std::string> bearerToken(const RecordedRequest& request) {
    const auto it = request.headers.find("authorization");
    if (it == request.headers.end() || !it->second.starts_with("Bearer ")) return std::nullopt;
    // Seven is the length of "Bearer " with its space. The rest is taken as it stands, without
    // trimming.
    std::string token = it->second.substr(7);
    if (token.empty()) return std::nullopt;
    return token;
}

}  // namespace parlendo::standin
