/*
 * Checks how the results of a curl transfer are turned into the errors and metrics used elsewhere
 * in the program. Error codes become TransportError values in the NSURLErrorDomain style, with the
 * curl code kept underneath. Timings go through two steps, taskMetrics and then metricsMetadata,
 * and are tested mostly at the end of both, where microseconds have become whole milliseconds.
 */
#include <gtest/gtest.h>

#include "LogValuePrinter.h"
#include "services/TaskMetrics.h"
#include "services/curl/CurlMapping.h"

namespace parlendo {
namespace {

// Several curl codes share one result, such as five that all become -1005, so the underlying error
// is the only place where they can still be told apart. Code 42 alone counts as a cancellation.
TEST(CurlMappingTest, FailuresBecomeUrlLoadingErrors) {
    const struct {
        int curlCode;
        long code;
        const char* description;
    } cases[] = {
        {28, -1001, "The request timed out."},
        {6, -1003, "A server with the specified hostname could not be found."},
        {7, -1004, "Could not connect to the server."},
        {18, -1005, "The network connection was lost."},
        {52, -1005, "The network connection was lost."},
        {55, -1005, "The network connection was lost."},
        {56, -1005, "The network connection was lost."},
        {65, -1005, "The network connection was lost."},
        {35, -1200, "An SSL error has occurred and a secure connection to the server cannot be made."},
        {60, -1200, "An SSL error has occurred and a secure connection to the server cannot be made."},
        {42, -999, "cancelled"},
        {1, -1002, "unsupported URL"},
        {3, -1002, "unsupported URL"},
        {61, -1015, "cannot decode raw data"},
    };
    for (const auto& c : cases) {
        const TransportError error = curlmap::transportError(c.curlCode);
        EXPECT_EQ(error.domain(), "NSURLErrorDomain");
        EXPECT_EQ(error.code(), c.code) << c.curlCode;
        EXPECT_EQ(error.description(), c.description) << c.curlCode;
        // An assertion, because the lines after it dereference the underlying error.
        ASSERT_TRUE(error.underlying());
        EXPECT_EQ(error.underlying()->domain, "CURLE");
        EXPECT_EQ(error.underlying()->code, c.curlCode);
        EXPECT_EQ(error.isCancellation(), c.curlCode == 42);
    }
    // A code outside the table still gives an error, with the catch-all code -1 and some
    // description to show.
    const TransportError other = curlmap::transportError(23);  // a write error
    EXPECT_EQ(other.code(), -1);
    EXPECT_FALSE(other.description().empty());
}

// The inputs are microseconds from the start of the transfer, and phases are subtracted before
// being cut to whole milliseconds. The values are chosen to show that order: TLS takes 42.000 -
// 11.999 = 30.001, so 30, where cutting first would give 42 - 11 = 31. Likewise the server phase
// is 143.7 - 43.0 = 100.7, so 100, and the response 150.0 - 143.7 = 6.3, so 6.
TEST(CurlMappingTest, TimingsOfANewTlsConnectionGiveEveryPhase) {
    const curlmap::TransferInfo info{.result = 0,
                                     .nameLookup = 1'500,
                                     .connect = 11'999,
                                     .appConnect = 42'000,
                                     .preTransfer = 43'000,
                                     .firstReplyByte = 143'700,
                                     .total = 150'000,
                                     .newConnections = 1,
                                     .httpVersion = 3};
    const TaskMetrics metrics = curlmap::taskMetrics(info);
    ASSERT_EQ(metrics.transactions.size(), 1u);
    EXPECT_FALSE(metrics.transactions[0].reusedConnection);
    const PipelineLogMetadata expected{
        {"reusedConnection", PipelineLogValue::boolean(false)},
        {"protocol", PipelineLogValue::string("h2")},
        {"dnsMs", PipelineLogValue::integer(1)},
        {"connectMs", PipelineLogValue::integer(40)},  // TLS included: 42.0 - 1.5
        {"tlsMs", PipelineLogValue::integer(30)},      // 42.0 - 11.999
        {"serverMs", PipelineLogValue::integer(100)},
        {"responseMs", PipelineLogValue::integer(6)},
        {"totalMs", PipelineLogValue::integer(150)},
    };
    EXPECT_EQ(metricsMetadata(metrics), expected);
}

// No new connection means the transfer reused one, so the lookup and connect entries are left out
// even though their times are not zero. The response phase of 500 microseconds is reported as 0,
// not omitted, because it did take place.
TEST(CurlMappingTest, AReusedConnectionHasNoConnectionPhases) {
    const curlmap::TransferInfo info{.result = 0,
                                     .nameLookup = 20,
                                     .connect = 30,
                                     .preTransfer = 100,
                                     .firstReplyByte = 2'100,
                                     .total = 2'600,
                                     .newConnections = 0,
                                     .httpVersion = 2};
    const PipelineLogMetadata expected{
        {"reusedConnection", PipelineLogValue::boolean(true)},
        {"protocol", PipelineLogValue::string("http/1.1")},
        {"serverMs", PipelineLogValue::integer(2)},
        {"responseMs", PipelineLogValue::integer(0)},
        {"totalMs", PipelineLogValue::integer(2)},
    };
    EXPECT_EQ(metricsMetadata(curlmap::taskMetrics(info)), expected);
}

// The lookup finished in 900 microseconds, so it appears as 0 ms. The total is left out although a
// time was given for it, and the connection is not called reused although no new one was counted.
TEST(CurlMappingTest, AFailedTransferReportsOnlyThePhasesItReached) {
    // A refused connection: looked up, never connected, nothing sent.
    const curlmap::TransferInfo refused{.result = 7, .nameLookup = 900, .total = 1'200};
    const PipelineLogMetadata expected{{"reusedConnection", PipelineLogValue::boolean(false)},
                                       {"dnsMs", PipelineLogValue::integer(0)}};
    EXPECT_EQ(metricsMetadata(curlmap::taskMetrics(refused)), expected);

    // A malformed URL never reaches a connection: no transaction, no entries.
    const TaskMetrics none = curlmap::taskMetrics({.result = 3});
    EXPECT_TRUE(none.transactions.empty());
    EXPECT_TRUE(metricsMetadata(none).empty());
}

// Nothing from the first transaction may leak into the result, including its reuse flag. The last
// one sets just two times, so only their difference appears, 2999 microseconds cut to 2 ms, and
// unset phases and the protocol give no entries.
TEST(CurlMappingTest, MetricsMetadataUsesTheLastTransaction) {
    TransactionMetrics first;
    first.reusedConnection = true;
    TransactionMetrics last;
    last.fetchStart = 0;
    last.responseEnd = 2'999;
    const PipelineLogMetadata expected{{"reusedConnection", PipelineLogValue::boolean(false)},
                                       {"totalMs", PipelineLogValue::integer(2)}};
    EXPECT_EQ(metricsMetadata(TaskMetrics{{first, last}}), expected);
}

}  // namespace
}  // namespace parlendo
