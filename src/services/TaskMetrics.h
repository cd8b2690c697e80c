#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/PipelineLogValue.h"

namespace parlendo {

// The timeline of one attempt to fetch a resource. Instants are microseconds from the start of
// the fetch; an instant is absent when its phase did not happen (a reused connection has no
// lookup, connect or secure-connection instants; a failed transfer stops where it failed).
struct TransactionMetrics {
    bool reusedConnection = false;
    std::optional<std::string> networkProtocol;  // "http/1.1", "h2", ...
    std::optional<std::int64_t> fetchStart;
    std::optional<std::int64_t> domainLookupStart;
    std::optional<std::int64_t> domainLookupEnd;
    std::optional<std::int64_t> connectStart;
    std::optional<std::int64_t> connectEnd;
    std::optional<std::int64_t> secureConnectionStart;
    std::optional<std::int64_t> secureConnectionEnd;
    std::optional<std::int64_t> requestStart;
    std::optional<std::int64_t> responseStart;
    std::optional<std::int64_t> responseEnd;

    bool operator==(const TransactionMetrics&) const = default;
};

// What a transport measured for one request: one record per attempt, none when the request never
// got as far as a connection attempt (a malformed URL or an unsupported protocol).
struct TaskMetrics {
    std::vector<TransactionMetrics> transactions;

    bool operator==(const TaskMetrics&) const = default;
};

// The log metadata of a request's metrics, from its last transaction only: "reusedConnection"
// (always), "protocol" (when known) and the durations "dnsMs", "connectMs", "tlsMs", "serverMs",
// "responseMs" and "totalMs" in whole milliseconds, each when both of its instants are known.
// No transaction gives no entries.
PipelineLogMetadata metricsMetadata(const TaskMetrics& metrics);

}  // namespace parlendo
