#include "services/ProxyError.h"

#include <fmt/format.h>

#include "support/Text.h"

namespace parlendo {
namespace {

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

}  // namespace

ProxyError::ProxyError(Kind kind, std::string description)
    : Error("Parlendo.ProxyError", static_cast<long>(kind), std::move(description)), kind_(kind) {}

ProxyError ProxyError::unauthorized(std::optional<std::string> message) {
    if (message) message = text::truncated(*message, text::kServerMessageCharacters);
    ProxyError error(Kind::unauthorized, unauthorizedDescription(message));
    error.message_ = std::move(message);
    return error;
}

ProxyError ProxyError::upstreamError(long status, std::string body) {
    body = text::truncated(body, text::kServerMessageCharacters);
    ProxyError error(Kind::upstreamError, fmt::format("Upstream error ({}): {}", status, body));
    error.status_ = status;
    error.body_ = std::move(body);
    return error;
}

ProxyError ProxyError::networkError(TransportError underlying) {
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
    if (const auto* proxy = dynamic_cast<const ProxyError*>(&error)) {
        return proxy->underlying() && proxy->underlying()->isCancellation();
    }
    return false;
}

}  // namespace parlendo
