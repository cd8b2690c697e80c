// The stand-in server's check of a client request. Fields: method, target, header lines
// ("name: value"), body.
#include <cstdlib>

#include "common/FuzzInput.h"
#include "server/Endpoint.h"
#include "server/RequestValidator.h"
#include "server/StandinServer.h"
#include "support/Text.h"

// Builds a request from the fuzzed fields as the server would record it, finds its endpoint and
// runs the check on it. A path that addresses no endpoint ends the run early. A rejection may only
// carry status 400 or 405; another status aborts, and any other exception type escapes and ends
// the process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parlendo::standin;
    const std::vector<std::string_view> parts = parlendo::fuzz::fields(parlendo::fuzz::asText(data, size), 4);
    RecordedRequest request;
    request.method = std::string(parts[0]);
    request.target = std::string(parts[1]);
    request.body = std::string(parts[3]);
    std::string_view headers = parts[2];
    while (!headers.empty()) {
        const std::size_t end = std::min(headers.find('\n'), headers.size());
        const std::string_view line = headers.substr(0, end);
        // Steps past the newline too; the bound matters for a last line without one, where end + 1
        // would pass the end.
        headers.remove_prefix(std::min(end + 1, headers.size()));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers[parlendo::text::lowercased(line.substr(0, colon))] =
            parlendo::text::trimWhitespaceAndNewlines(line.substr(colon + 1));
    }
    const std::optional<EndpointMatch> match = matchEndpoint(targetPath(request.target));
    if (!match) return 0;
    try {
        (void)checkRequest(*match, request);
    } catch (const RequestRejected& rejected) {
        if (rejected.status() != 400 && rejected.status() != 405) std::abort();
    }
    return 0;
}
