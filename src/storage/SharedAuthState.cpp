/*
 * Makes the sign-in record and turns it into JSON and back. Identifiers given to the constructor
 * are normalised, while those read from JSON stay as stored.
 */
#include "storage/SharedAuthState.h"

#include "support/Text.h"

namespace parlendo {

SharedAuthState::SharedAuthState(bool isEnabled, std::optional<std::string_view> userId, Date updatedAt)
    : isEnabled(isEnabled), updatedAt(updatedAt) {
    if (userId) {
        std::string trimmed = text::trimWhitespaceAndNewlines(*userId);
        // An identifier of only white space leaves userId absent, so isSignedIn() is false even
        // when isEnabled is true.
        if (!trimmed.empty()) this->userId = std::move(trimmed);
    }
}

json::Json SharedAuthState::toJson() const {
    json::Json object = json::Json::object();
    object["isEnabled"] = isEnabled;
    // Left out rather than written as null; optionalString() accepts the gap.
    if (userId) object["userId"] = *userId;
    object["updatedAt"] = updatedAt.secondsSinceReference;
    return object;
}

SharedAuthState SharedAuthState::fromJson(const json::Json& value) {
    if (!value.is_object()) throw DecodingError("SharedAuthState: expected an object");
    SharedAuthState state;
    state.isEnabled = json::requireBool(value, "isEnabled");
    state.userId = json::optionalString(value, "userId");
    state.updatedAt = json::requireDate(value, "updatedAt");
    return state;
}

}  // namespace parlendo
