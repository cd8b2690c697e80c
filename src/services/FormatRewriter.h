#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "formats/FormatDefinition.h"
#include "formats/Structure.h"
#include "services/ServiceClient.h"
#include "support/Error.h"

namespace parlendo {

class RewriterError : public Error {
  public:
    // In case order; the order gives the error code.
    enum class Kind { apiError, invalidResponse, parseError };

    // "API error (<status>): <message>"
    static RewriterError apiError(long statusCode, std::string_view message);
    static RewriterError invalidResponse();  // "Invalid response from API"
    static RewriterError parseError();       // "Failed to parse API response"

    Kind kind() const noexcept { return kind_; }

  private:
    RewriterError(Kind kind, std::string description);
    Kind kind_;
};

// A second client of the formatting endpoint for plain texts: returns the server's rewrite of a
// text for a structure (or for a format, through its structure). Logs under the category
// "format", the text itself only when the dictation's context allows it. Safe to call from any
// thread; calls block.
class FormatRewriter : public ServiceClient {
  public:
    using ServiceClient::ServiceClient;

    // The rewritten text, trimmed. Request failures pass unchanged (after "format.rewrite.apiError");
    // an unreadable reply gives RewriterError::parseError.
    std::string rewrite(std::string_view text, Structure structure, bool correctASRErrors,
                        std::stop_token stop = {});
    // The format's identifier names its structure; any other identifier means plain text.
    std::string rewrite(std::string_view text, const FormatDefinition& format, bool correctASRErrors,
                        std::stop_token stop = {});
};

}  // namespace parlendo
