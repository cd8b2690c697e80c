#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/Error.h"

namespace parlendo {

// A refusal by the sign-in service: its long message (or message) is the description, its
// status the code, its machine-readable code ("form_code_incorrect") kept for callers.
class ClerkAPIError : public Error {
  public:
    // The service's texts are cut to what a message can be: they are shown, logged and stored.
    ClerkAPIError(long status, std::string_view description, std::optional<std::string_view> errorCode);
    const std::optional<std::string>& errorCode() const noexcept { return errorCode_; }

  private:
    std::optional<std::string> errorCode_;
};

// This client's own conditions, with fixed texts.
class ClerkClientError : public Error {
  public:
    enum class Kind {
        notConfigured,
        invalidKey,
        invalidResponse,
        browserTimedOut,
        browserSuperseded,
        browserUnconfirmed,
        notWebAddress,
        noSession
    };
    explicit ClerkClientError(Kind kind);
    Kind kind() const noexcept { return kind_; }

  private:
    Kind kind_;
};

}  // namespace parlendo
