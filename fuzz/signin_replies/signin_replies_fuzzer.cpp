// The sign-in service's replies: environment, client, sign-in and sign-up attempts, error bodies,
// session tokens and callback addresses.
#include <cstdlib>

#include "common/FuzzInput.h"
#include "signin/ClerkError.h"
#include "signin/FrontendApiJson.h"
#include "support/Error.h"
#include "support/Json.h"

namespace {

using namespace parlendo;

// The readers' own refusals: an unusable reply, or JSON of the wrong shape.
template <typename Read>
void readOrRefuse(Read read) {
    try {
        read();
    } catch (const ClerkClientError&) {
    } catch (const DecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::asText(data, size);
    try {
        frontend_api::throwErrorReply(422, text);
    } catch (const ClerkAPIError& error) {
        // The service's message, or the generic text: never nothing.
        if (std::string_view(error.what()).empty()) std::abort();
    }
    frontend_api::jwtExpiry(text);
    frontend_api::queryParameter(text, "rotating_token_nonce");
    std::optional<json::Json> value;
    try {
        value = json::parse(text);
    } catch (const DecodingError&) {
        return 0;
    }
    readOrRefuse([&] { frontend_api::parseEnvironment(*value); });
    readOrRefuse([&] {
        const frontend_api::ClientSnapshot client = frontend_api::parseClient(*value);
        client.activeSession();
    });
    readOrRefuse([&] { frontend_api::parseUser(*value); });
    readOrRefuse([&] { frontend_api::parseSignIn(*value); });
    readOrRefuse([&] { frontend_api::parseSignUp(*value); });
    readOrRefuse([&] { frontend_api::emailCodeAddressId(*value); });
    return 0;
}
