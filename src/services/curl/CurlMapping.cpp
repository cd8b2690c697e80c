/*
 * Translates the outcome of a curl transfer into the transport layer's errors and timing records.
 * Result codes go through a fixed table with a general fallback, and timings become a single
 * transaction whose fields stay unset for phases that were not reached. Both work on plain values
 * and need no curl handle.
 */
#include "services/curl/CurlMapping.h"

#include <curl/curl.h>

namespace parlendo::curlmap {
namespace {

// The description is borrowed: it points at a literal or at curl's static error text, so nothing
// frees it.
struct ErrorText {
    long code;
    const char* description;
};

std::optional<ErrorText> urlErrorFor(int curlCode) {
    switch (curlCode) {
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorText{-1001, "The request timed out."};
        case CURLE_COULDNT_RESOLVE_HOST:
            return ErrorText{-1003, "A server with the specified hostname could not be found."};
        case CURLE_COULDNT_CONNECT:
            return ErrorText{-1004, "Could not connect to the server."};
        case CURLE_PARTIAL_FILE:  // the reply stopped short of its length
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_FAIL_REWIND:  // the connection died after the body went out
            return ErrorText{-1005, "The network connection was lost."};
        // Handshake and certificate failures share one code; the exact cause survives only in the
        // underlying curl code that transportError attaches.
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CLIENTCERT:
            return ErrorText{
                -1200, "An SSL error has occurred and a secure connection to the server cannot be made."};
        case CURLE_ABORTED_BY_CALLBACK:
            return ErrorText{TransportError::kCancelledCode, "cancelled"};
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return ErrorText{-1002, "unsupported URL"};
        case CURLE_BAD_CONTENT_ENCODING:
            return ErrorText{-1015, "cannot decode raw data"};
        default:
            return std::nullopt;
    }
}

// The names are ALPN identifiers. A version not listed, such as curl's 0 for an undetermined one,
// gives nothing.
std::optional<std::string> protocolName(long httpVersion) {
    switch (httpVersion) {
        case CURL_HTTP_VERSION_1_0:
            return "http/1.0";
        case CURL_HTTP_VERSION_1_1:
            return "http/1.1";
        case CURL_HTTP_VERSION_2_0:
            return "h2";
        case CURL_HTTP_VERSION_3:
            return "h3";
        default:
            return std::nullopt;
    }
}

}  // namespace

TaskMetrics taskMetrics(const TransferInfo& info) {
    // Such a URL fails before any network work, so the result holds no transaction at all.
    if (info.result == CURLE_UNSUPPORTED_PROTOCOL || info.result == CURLE_URL_MALFORMAT) return {};
    TransactionMetrics transaction;
    transaction.fetchStart = 0;
    // Zero new connections alone does not prove reuse, since a failed name lookup opens none
    // either; a positive preTransfer shows that the transfer got past connecting.
    transaction.reusedConnection = info.newConnections == 0 && info.preTransfer > 0;
    transaction.networkProtocol = protocolName(info.httpVersion);
    if (!transaction.reusedConnection) {
        transaction.domainLookupStart = 0;
        // A zero time counts as a phase not reached. Testing connect as well covers a lookup that
        // took no measurable time; when both are zero, only the lookup's start is recorded.
        if (info.nameLookup > 0 || info.connect > 0) {
            transaction.domainLookupEnd = info.nameLookup;
            transaction.connectStart = info.nameLookup;
        }
        // With nameLookup 10, connect 30 and appConnect 80, the lookup spans 0 to 10, the connect
        // phase 10 to 80 and TLS 30 to 80.
        if (info.appConnect > 0) {
            // The connect phase includes the TLS handshake, which is also reported on its own.
            transaction.connectEnd = info.appConnect;
            transaction.secureConnectionStart = info.connect;
            transaction.secureConnectionEnd = info.appConnect;
        } else if (info.connect > 0) {
            transaction.connectEnd = info.connect;
        }
    }
    if (info.preTransfer > 0) transaction.requestStart = info.preTransfer;
    // Without a first byte both response times stay unset, so the total of a failed transfer is
    // not taken for the end of a reply.
    if (info.firstReplyByte) {
        transaction.responseStart = *info.firstReplyByte;
        transaction.responseEnd = info.total;
    }
    return TaskMetrics{{transaction}};
}

TransportError transportError(int curlCode, std::optional<TaskMetrics> metrics) {
    const std::optional<ErrorText> known = urlErrorFor(curlCode);
    // A code outside the table gets -1 and curl's own wording: CURLE_WRITE_ERROR (23) becomes -1
    // with 23 kept as the underlying code.
    const ErrorText text =
        known ? *known : ErrorText{-1, curl_easy_strerror(static_cast<CURLcode>(curlCode))};
    return TransportError(text.code, text.description, TransportError::Underlying{"CURLE", curlCode},
                          std::move(metrics));
}

}  // namespace parlendo::curlmap
