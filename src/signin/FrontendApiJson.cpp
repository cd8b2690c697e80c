/*
 * Turns the sign-in service's JSON replies into plain structs and handles the small encodings
 * around them: form fields, query parameters and JWT payloads. The parsers rest on a few helpers
 * that treat a missing, null or wrongly typed member alike, so optional data simply stays unset.
 * Only members read through requiredText, and the user settings of the environment, make a reply
 * invalid. The functions share no state and can be called in any order.
 */
#include "signin/FrontendApiJson.h"

#include <cctype>

#include <fmt/format.h>

#include "signin/ClerkError.h"
#include "support/Base64.h"

namespace parlendo::frontend_api {
namespace {

[[noreturn]] void invalid() {
    throw ClerkClientError(ClerkClientError::Kind::invalidResponse);
}

// Returns null for a missing key, a JSON null and a value that is not an object, so callers can
// chain lookups without checking each level. The pointer refers into the given JSON and lives no
// longer than it.
const json::Json* field(const json::Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<std::string> text(const json::Json& object, std::string_view key) {
    const json::Json* value = field(object, key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::string requiredText(const json::Json& object, std::string_view key) {
    std::optional<std::string> value = text(object, key);
    if (!value) invalid();
    return *value;
}

// Only a JSON true counts; a missing member, the number 1 or the string "true" all give false.
bool flag(const json::Json& object, std::string_view key) {
    const json::Json* value = field(object, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Returns -1 for anything but a hex digit, which formDecode uses to recognise a broken escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding: '+' becomes a space and "%2B" becomes 2 * 16 + 11 = 43, a '+'. A '%'
// without two hex digits after it is kept as it stands, so "100%" stays "100%".
std::string formDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            // Skips the two digits just read; the loop's own step passes the '%'.
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

}  // namespace

// The result points into sessions, so it is valid only while the snapshot lives and its list is
// unchanged. It is null when no session is active.
const ClientSession* ClientSnapshot::activeSession() const {
    const ClientSession* firstActive = nullptr;
    for (const ClientSession& session : sessions) {
        // Comes before the identifier check, so a last active session that has since ended is
        // passed over in favour of the first active one.
        if (session.status != "active") continue;
        if (lastActiveSessionId && session.id == *lastActiveSessionId) return &session;
        if (firstActive == nullptr) firstActive = &session;
    }
    return firstActive;
}

// Without user settings the reply is invalid, but a missing "social" or "attributes" object just
// leaves that list empty.
AuthEnvironment parseEnvironment(const json::Json& value) {
    const json::Json* settings = field(value, "user_settings");
    if (settings == nullptr || !settings->is_object()) invalid();
    AuthEnvironment environment;
    if (const json::Json* social = field(*settings, "social"); social != nullptr && social->is_object()) {
        for (const auto& [key, entry] : social->items()) {
            SocialProviderSetting provider;
            // The object's key stands in for a missing strategy or name, so a provider whose entry
            // is null is still listed, with both flags false.
            provider.strategy = text(entry, "strategy").value_or(key);
            provider.enabled = flag(entry, "enabled");
            provider.authenticatable = flag(entry, "authenticatable");
            provider.name = text(entry, "name").value_or(key);
            provider.logoUrl = text(entry, "logo_url");
            environment.socialProviders.push_back(std::move(provider));
        }
    }
    if (const json::Json* attributes = field(*settings, "attributes");
        attributes != nullptr && attributes->is_object()) {
        for (const auto& [key, entry] : attributes->items()) {
            environment.attributes[key] = {flag(entry, "enabled"), flag(entry, "used_for_first_factor")};
        }
    }
    return environment;
}

AuthUser parseUser(const json::Json& value) {
    AuthUser user;
    user.id = requiredText(value, "id");
    user.firstName = text(value, "first_name");
    user.lastName = text(value, "last_name");
    const std::optional<std::string> primaryId = text(value, "primary_email_address_id");
    // The test of primaryId matters: without it, an address lacking an "id" would equal the unset
    // primary identifier and be taken as the primary one.
    if (const json::Json* addresses = field(value, "email_addresses");
        primaryId && addresses != nullptr && addresses->is_array()) {
        for (const json::Json& address : *addresses) {
            if (text(address, "id") == primaryId) user.primaryEmailAddress = text(address, "email_address");
        }
    }
    return user;
}

ClientSnapshot parseClient(const json::Json& value) {
    ClientSnapshot client;
    client.id = requiredText(value, "id");
    client.lastActiveSessionId = text(value, "last_active_session_id");
    if (const json::Json* sessions = field(value, "sessions"); sessions != nullptr && sessions->is_array()) {
        for (const json::Json& entry : *sessions) {
            // A session needs an id, and its absence fails the whole reply. A missing status
            // becomes empty text, which activeSession does not count as active.
            ClientSession session{requiredText(entry, "id"), text(entry, "status").value_or(""),
                                  std::nullopt};
            if (const json::Json* user = field(entry, "user")) session.user = parseUser(*user);
            client.sessions.push_back(std::move(session));
        }
    }
    return client;
}

SignInAttempt parseSignIn(const json::Json& value) {
    SignInAttempt attempt;
    attempt.id = requiredText(value, "id");
    attempt.status = requiredText(value, "status");
    attempt.identifier = text(value, "identifier");
    attempt.createdSessionId = text(value, "created_session_id");
    // Absent or null while no first factor has been started; the three fields then stay unset.
    if (const json::Json* verification = field(value, "first_factor_verification")) {
        attempt.firstFactorStrategy = text(*verification, "strategy");
        attempt.firstFactorStatus = text(*verification, "status");
        attempt.externalVerificationUrl = text(*verification, "external_verification_redirect_url");
    }
    return attempt;
}

SignUpAttempt parseSignUp(const json::Json& value) {
    SignUpAttempt attempt;
    attempt.id = requiredText(value, "id");
    attempt.status = requiredText(value, "status");
    attempt.emailAddress = text(value, "email_address");
    attempt.createdSessionId = text(value, "created_session_id");
    return attempt;
}

std::optional<std::string> emailCodeAddressId(const json::Json& signIn) {
    const json::Json* factors = field(signIn, "supported_first_factors");
    if (factors == nullptr || !factors->is_array()) return std::nullopt;
    for (const json::Json& factor : *factors) {
        // The first "email_code" factor decides, even when it carries no address identifier.
        if (text(factor, "strategy") == "email_code") return text(factor, "email_address_id");
    }
    return std::nullopt;
}

// Always throws. Whatever can be read from the body goes into the ClerkAPIError; a body that is
// not JSON, or has no usable message, still yields an error with the status, such as "The sign-in
// service answered with status 502."
void throwErrorReply(long status, std::string_view body) {
    std::optional<std::string> message;
    std::optional<std::string> code;
    try {
        const json::Json reply = json::parse(body);
        if (const json::Json* errors = field(reply, "errors");
            errors != nullptr && errors->is_array() && !errors->empty()) {
            const json::Json& first = errors->front();
            message = text(first, "long_message");
            // An empty long message is treated like a missing one.
            if (!message || message->empty()) message = text(first, "message");
            code = text(first, "code");
        }
    } catch (const DecodingError&) {
        // Not JSON: fall through to the generic text.
    }
    if (!message || message->empty())
        message = fmt::format("The sign-in service answered with status {}.", status);
    throw ClerkAPIError(status, std::move(*message), std::move(code));
}

// Reads the part between the first two dots. Every failure, from a missing dot to an "exp" that is
// not a number, gives nothing rather than an exception.
std::optional<double> jwtExpiry(std::string_view jwt) {
    const auto first = jwt.find('.');
    const auto second = first == std::string_view::npos ? first : jwt.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    std::string payload(jwt.substr(first + 1, second - first - 1));
    // JWTs use the URL alphabet of base64 without padding, so '-' and '_' are mapped back and '='
    // is added up to a multiple of four: a payload of 6 characters gets two.
    for (char& c : payload) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (payload.size() % 4 != 0) payload.push_back('=');
    const std::optional<Bytes> decoded = base64Decode(payload);
    if (!decoded) return std::nullopt;
    try {
        const json::Json claims =
            json::parse(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
        const json::Json* exp = field(claims, "exp");
        if (exp == nullptr || !exp->is_number()) return std::nullopt;
        return exp->get<double>();
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out.push_back('&');
        for (const std::string* part : {&name, &value}) {
            // The unsigned type is needed: a negative char would be undefined for isalnum and a
            // wrong index into kHex. Bytes outside the unreserved set are escaped one by one, so a
            // space becomes "%20" and '/' (0x2F) becomes "%2F".
            for (const unsigned char c : *part) {
                if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                    out.push_back(static_cast<char>(c));
                } else {
                    out.push_back('%');
                    out.push_back(kHex[c >> 4]);
                    out.push_back(kHex[c & 15]);
                }
            }
            // Comparing addresses, not text, tells the name from the value, so a field whose name
            // equals its value still gets one '='.
            if (part == &name) out.push_back('=');
        }
    }
    return out;
}

// Returns the first match when a name is repeated. A parameter without '=' or with nothing after
// it gives an empty string, distinct from no result for an absent one.
std::optional<std::string> queryParameter(std::string_view url, std::string_view name) {
    const auto question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    std::string_view query = url.substr(question + 1);
    // The fragment is cut off first, or it would end up in the last parameter's value.
    if (const auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        // The name is decoded before the comparison, so an escaped spelling of it matches too.
        if (formDecode(pair.substr(0, equals)) == name) {
            return equals == std::string_view::npos ? std::string() : formDecode(pair.substr(equals + 1));
        }
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return std::nullopt;
}

}  // namespace parlendo::frontend_api
