/*
 * Turns failed calls into ProxyError objects whose description is fit to show the user. Each
 * factory works out the description first, because the base class takes it at construction, and
 * then fills in the fields of its kind. Server texts are shortened before they are stored.
 * isCancellation looks through the wrapping that networkError adds.
 */
#include "services/ProxyError.h"

#include <fmt/format.h>

#include "support/Json.h"
#include "support/Text.h"

namespace parlendo {
namespace {

// Markers are sought anywhere in the message, ignoring case, so "Denied (AUTH_REQUIRED)" gives the
// sign-in text. The device markers are tested first and win when both kinds occur; a message with
// no marker is shown trimmed.
std::string unauthorizedDescription(const std::optional<std::string>& message) {
    const std::string trimmed = message ? text::trimWhitespaceAndNewlines(*message) : std::string();
    if (trimmed.empty()) return "Authorization failed. Fully close and reopen the app, then try again.";
    const auto mentions = [&](std::string_view marker) {
        return text::containsCaseInsensitive(trimmed, marker);
    };
    if (mentions("invalid_token") || mentions("X-Device-Token must be a valid UUID")) {
        return "Device registration expired. Fully close and reopen the app, then try again.";
    }
    if (mentions("auth_required") || mentions("A valid Clerk session is required")) {
        return "Your session expired. Sign in again, then try once more.";
    }
    return trimmed;
}

// Larger bodies are no error objects worth reading.
constexpr std::size_t kMaxErrorObjectBytes = 64 * 1024;

struct ErrorObject {
    std::optional<std::string> message;  // trimmed, non-empty
    std::optional<std::string> code;     // "error", else "code"
};

// The message and code of a body that is a JSON error object; nothing of any other body.
ErrorObject errorObjectOf(const std::string& body) {
    ErrorObject object;
    const std::string trimmed = text::trimWhitespaceAndNewlines(body);
    // The cheap checks come before parsing: a body of exactly 65536 bytes is still read, a longer
    // one or one not starting with a brace is not.
    if (trimmed.size() > kMaxErrorObjectBytes || !trimmed.starts_with('{')) return object;
    try {
        const json::Json value = json::parse(trimmed);
        const auto textOf = [&](std::string_view key) -> std::optional<std::string> {
            // A field that is missing, not a string or blank counts as absent, so one odd field
            // does not spoil the others.
            const auto found = value.find(key);
            if (found == value.end() || !found->is_string()) return std::nullopt;
            std::string text = text::trimWhitespaceAndNewlines(found->get<std::string>());
            if (text.empty()) return std::nullopt;
            return text;
        };
        object.message = textOf("message");
        object.code = textOf("error");
        // {"error":"quota","code":"q1"} gives "quota"; "code" is used only when "error" yields
        // nothing.
        if (!object.code) object.code = textOf("code");
    } catch (const std::exception&) {
        // Not JSON after all: the body is shown as it came.
    }
    return object;
}

}  // namespace

// The position in Kind becomes the error code, from 0 for unauthorized to 3 for invalidResponse,
// so reordering the enum changes the codes.
ProxyError::ProxyError(Kind kind, std::string description)
    : Error("Parlendo.ProxyError", static_cast<long>(kind), std::move(description)), kind_(kind) {}

ProxyError ProxyError::unauthorized(std::optional<std::string> message) {
    // Shortened before it is described, so the markers are looked for in the same text that
    // message() returns.
    if (message) message = text::truncated(*message, text::kServerMessageCharacters);
    ProxyError error(Kind::unauthorized, unauthorizedDescription(message));
    error.message_ = std::move(message);
    return error;
}

ProxyError ProxyError::upstreamError(long status, std::string body) {
    // Read before the body is shortened, because JSON cut in the middle would no longer parse.
    // Status 503 with the plain body "busy" is described as "Upstream error (503): busy".
    ErrorObject object = errorObjectOf(body);
    body = text::truncated(body, text::kServerMessageCharacters);
    // A server that explains itself is shown by its explanation, not by its JSON.
    std::string description = object.message
                                  ? text::truncated(*object.message, text::kServerMessageCharacters)
                                  : fmt::format("Upstream error ({}): {}", status, body);
    ProxyError error(Kind::upstreamError, std::move(description));
    error.status_ = status;
    error.body_ = std::move(body);
    if (object.code) error.errorCode_ = text::truncated(*object.code, text::kServerMessageCharacters);
    return error;
}

ProxyError ProxyError::networkError(TransportError underlying) {
    // The description is built before the underlying error is moved from.
    ProxyError error(Kind::networkError, "Network error: " + underlying.description());
    error.underlying_ = std::move(underlying);
    return error;
}

ProxyError ProxyError::invalidResponse() {
    return ProxyError(Kind::invalidResponse, "Invalid proxy response");
}

bool isCancellation(const std::exception& error) noexcept {
    if (dynamic_cast<const CancellationError*>(&error) != nullptr) return true;
    if (const auto* transport = dynamic_cast<const TransportError*>(&error))
        return transport->isCancellation();
    // Only networkError sets an underlying error, so the other kinds give false here.
    if (const auto* proxy = dynamic_cast<const ProxyError*>(&error)) {
        return proxy->underlying() && proxy->underlying()->isCancellation();
    }
    return false;
}

}  // namespace parlendo
