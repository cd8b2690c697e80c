#pragma once

#include <string>

#include "server/Endpoint.h"
#include "server/StandinServer.h"
#include "support/Error.h"
#include "support/Json.h"

namespace parlendo::standin {

// A request to a known endpoint that does not have the shape the clients must send.
class RequestRejected : public Error {
  public:
    RequestRejected(int status, std::string description)
        : Error("Standin.RequestRejected", status, std::move(description)) {}
    int status() const { return static_cast<int>(code()); }
};

struct CheckedRequest {
    json::Json body;        // the parsed body object
    std::string sessionId;  // finalize and polish: the session id, percent-decoded
};

// Checks the method, the headers and the body; throws RequestRejected (405 for another method,
// 400 otherwise) naming the first fault found.
CheckedRequest checkRequest(const EndpointMatch& match, const RecordedRequest& request);

// Header checks shared by the routes; each throws RequestRejected (400). Names are lower-case.
const std::string* header(const RecordedRequest& request, const std::string& lowerName);
// Present and not blank.
void requireHeader(const RecordedRequest& request, const std::string& lowerName, std::string_view shownName);
// "Content-Type" application/json, parameters allowed.
void checkContentType(const RecordedRequest& request);

// Standard alphabet, padded, no line breaks.
bool isStrictBase64(std::string_view text);

}  // namespace parlendo::standin
