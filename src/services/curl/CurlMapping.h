#pragma once

#include <cstdint>
#include <optional>

#include "services/HttpTransport.h"
#include "services/TaskMetrics.h"

// How curl's outcome of a transfer is reported: its result code as a URL-loading error, and its
// timings as task metrics. Pure functions, so that the mapping is tested without a network.
namespace parlendo::curlmap {

// What curl reports about one finished transfer. Times are its cumulative *_TIME_T values in
// microseconds from the start of the transfer.
struct TransferInfo {
    int result = 0;  // the CURLcode of the transfer
    std::int64_t nameLookup = 0;
    std::int64_t connect = 0;
    std::int64_t appConnect = 0;  // the TLS handshake's end; 0 without TLS
    std::int64_t preTransfer = 0;
    // When the reply's first byte arrived; none when no reply came. (curl's own STARTTRANSFER
    // marks the start of a request body's upload instead.)
    std::optional<std::int64_t> firstReplyByte{};
    std::int64_t total = 0;
    long newConnections = 0;  // CURLINFO_NUM_CONNECTS
    long httpVersion = 0;     // CURLINFO_HTTP_VERSION: a CURL_HTTP_VERSION_* value, 0 when unknown
};

// One transaction built from the timings, or none when the transfer failed before any connection
// was attempted (a malformed URL or an unsupported protocol). A connection counts as reused when
// the request went out without opening one; a reused connection has no lookup or connect phase.
TaskMetrics taskMetrics(const TransferInfo& info);

// The URL-loading error for a failed transfer's code, with the curl code as the underlying error
// (domain "CURLE"): 28 -> -1001 "The request timed out.", 7 -> -1004 "Could not connect to the
// server.", 42 -> -999 "cancelled", and so on; codes without a counterpart give -1 with curl's
// own text.
TransportError transportError(int curlCode, std::optional<TaskMetrics> metrics = std::nullopt);

}  // namespace parlendo::curlmap
