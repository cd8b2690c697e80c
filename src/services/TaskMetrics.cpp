/*
 * Turns the timeline of a request's last attempt into log metadata, leaving out what was not
 * measured.
 */
#include "services/TaskMetrics.h"

namespace parlendo {
namespace {

// Instants of 1200 and 4900 microseconds give 3. A phase shorter than a millisecond is logged as
// 0, which differs from a missing entry.
void addDuration(PipelineLogMetadata& metadata, const char* key, const std::optional<std::int64_t>& from,
                 const std::optional<std::int64_t>& to) {
    // Integer division truncates toward zero, as the milliseconds of the log are.
    if (from && to) metadata.insert_or_assign(key, PipelineLogValue::integer((*to - *from) / 1000));
}

}  // namespace

PipelineLogMetadata metricsMetadata(const TaskMetrics& metrics) {
    PipelineLogMetadata metadata;
    // This check must come first, since back() on an empty vector is undefined.
    if (metrics.transactions.empty()) return metadata;
    const TransactionMetrics& last = metrics.transactions.back();
    metadata.insert_or_assign("reusedConnection", PipelineLogValue::boolean(last.reusedConnection));
    if (last.networkProtocol)
        metadata.insert_or_assign("protocol", PipelineLogValue::string(*last.networkProtocol));
    addDuration(metadata, "dnsMs", last.domainLookupStart, last.domainLookupEnd);
    addDuration(metadata, "connectMs", last.connectStart, last.connectEnd);
    addDuration(metadata, "tlsMs", last.secureConnectionStart, last.secureConnectionEnd);
    // Counted from the start of the request, so the time to send it is included along with the
    // server's own work.
    addDuration(metadata, "serverMs", last.requestStart, last.responseStart);
    addDuration(metadata, "responseMs", last.responseStart, last.responseEnd);
    addDuration(metadata, "totalMs", last.fetchStart, last.responseEnd);
    return metadata;
}

}  // namespace parlendo
