#include "services/curl/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <future>
#include <limits>
#include <stdexcept>

#include "services/curl/CurlMapping.h"

namespace parlendo {
namespace {

constexpr const char* kProtocols = "http,https";
// The longest wait between two looks at the transfers in flight. With none in flight the loop
// sleeps until a request, a cancellation or the shutdown wakes it: an idle program never wakes.
constexpr int kPollMilliseconds = 1000;
// Fewer, larger calls to a body source: each call converts its part of the body in one go.
constexpr long kStreamedUploadBuffer = 512 * 1024;

// Header names are tokens; neither names nor values may hold line breaks, which would let a value
// (a stored device token, say) add header lines of its own.
bool isSafeHeader(std::string_view name, std::string_view value) {
    const auto lineBreakOrNul = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    if (name.empty() || std::ranges::any_of(value, lineBreakOrNul)) return false;
    return std::ranges::none_of(
        name, [&](char c) { return lineBreakOrNul(c) || c == ':' || c == ' ' || c == '\t'; });
}

using SteadyTime = std::chrono::steady_clock::time_point;

// The reply body, up to the limit; past it the transfer fails and the reply counts as invalid.
struct ReplyBody {
    std::string* body = nullptr;
    std::size_t limit = 0;
    bool exceeded = false;
    SteadyTime* lastActivity = nullptr;
};

std::size_t appendToBody(char* data, std::size_t size, std::size_t count, void* target) noexcept {
    auto& reply = *static_cast<ReplyBody*>(target);
    *reply.lastActivity = std::chrono::steady_clock::now();
    if (size * count > reply.limit - std::min(reply.limit, reply.body->size())) {
        reply.exceeded = true;
        return 0;  // curl then fails the transfer with a write error
    }
    try {
        reply.body->append(data, size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

// The request body, read by curl from the caller's buffer or written by the caller's source as
// it goes out.
struct Upload {
    std::string_view body;
    const HttpBodySource* source = nullptr;
    std::size_t size = 0;
    std::size_t sent = 0;
    SteadyTime* lastActivity = nullptr;
};

std::size_t readBody(char* buffer, std::size_t size, std::size_t count, void* data) noexcept {
    auto* upload = static_cast<Upload*>(data);
    const std::size_t n = std::min(size * count, upload->size - upload->sent);
    if (upload->source == nullptr) {
        std::memcpy(buffer, upload->body.data() + upload->sent, n);
    } else {
        try {
            upload->source->read(upload->sent, std::span<char>(buffer, n));
        } catch (...) {
            return CURL_READFUNC_ABORT;
        }
    }
    upload->sent += n;
    *upload->lastActivity = std::chrono::steady_clock::now();
    return n;
}

// When a reused connection dies after taking (part of) the body, curl would send the request
// again on a new one, though the server may have acted on it already. Refusing to rewind makes
// that a failed transfer: every request is sent at most once.
int rewindBody(void* data, curl_off_t offset, int origin) noexcept {
    const auto* upload = static_cast<const Upload*>(data);
    const bool nothingSent = upload->sent == 0 && offset == 0 && origin == SEEK_SET;
    return nothingSent ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

using ReplyTime = std::optional<SteadyTime>;

// The most the header lines of one reply may hold, interim replies included: curl's own bound on
// one line. Far above any honest reply; past it the reply is an invalid one.
constexpr std::size_t kMaxReplyHeaderBytes = 100 * 1024;

struct ReplyHeader {
    ReplyTime started;  // when the first header line came
    SteadyTime* lastActivity = nullptr;
    std::size_t bytes = 0;
    bool exceeded = false;
};

std::size_t noteReplyHeader(char*, std::size_t size, std::size_t count, void* data) noexcept {
    auto& header = *static_cast<ReplyHeader*>(data);
    const SteadyTime now = std::chrono::steady_clock::now();
    if (!header.started) header.started = now;
    *header.lastActivity = now;
    header.bytes += size * count;
    if (header.bytes > kMaxReplyHeaderBytes) {
        header.exceeded = true;
        return 0;  // ends the transfer
    }
    return size * count;
}

// The reply's first byte on curl's time line (microseconds from the start), placed by how long
// before the end of the transfer it arrived.
std::optional<std::int64_t> firstReplyByte(const ReplyTime& replyStarted, std::int64_t preTransfer,
                                           std::int64_t total) {
    if (!replyStarted) return std::nullopt;
    const auto sinceReply = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - *replyStarted);
    return std::max(preTransfer, std::min(total, total - sinceReply.count()));
}

// The header fields of the final reply (not of an interim 1xx), in the order they came.
HttpHeaders collectReplyHeaders(CURL* easy) {
    HttpHeaders headers;
    curl_header* previous = nullptr;
    while (curl_header* field = curl_easy_nextheader(easy, CURLH_HEADER, -1, previous)) {
        headers.set(field->name, field->value);
        previous = field;
    }
    return headers;
}

std::int64_t timeInfo(CURL* easy, CURLINFO what) {
    curl_off_t value = 0;
    curl_easy_getinfo(easy, what, &value);
    return static_cast<std::int64_t>(value);
}

long longInfo(CURL* easy, CURLINFO what) {
    long value = 0;
    curl_easy_getinfo(easy, what, &value);
    return value;
}

}  // namespace

CurlLibrary::CurlLibrary() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw std::runtime_error("libcurl could not be initialised");
}

CurlLibrary::~CurlLibrary() {
    curl_global_cleanup();
}

std::unique_ptr<ClosableHttpTransport> CurlLibrary::makeTransport(TransportLimits limits) {
    return std::make_unique<CurlTransport>(*this, limits);
}

struct CurlTransport::Handles {
    CURLM* multi = curl_multi_init();
    CURLSH* share = curl_share_init();
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    Handles() {
        if (multi == nullptr || share == nullptr) {
            release();
            throw std::runtime_error("libcurl handles could not be created");
        }
        // Easy handles attach to and detach from the share on the callers' threads.
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Handles::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Handles::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Handles() { release(); }

    // The multi first: the connections it still caches were made through the share, and its
    // clean-up closes them.
    void release() {
        if (multi != nullptr) curl_multi_cleanup(multi);
        if (share != nullptr) curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<Handles*>(self)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<Handles*>(self)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

// One request in flight. The caller owns it and waits on `done`; the transfer thread fills in
// the outcome, releases the easy handle and fulfils `done`, after which it no longer touches it.
struct CurlTransport::Transfer {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::shared_ptr<const HttpBodySource> bodySource;  // kept for as long as curl may read it
    Upload upload;
    ReplyHeader replyHeader;
    ReplyBody replyBody;
    // When a byte last moved either way, or the transfer started; the transfer thread's alone.
    SteadyTime lastActivity;
    bool added = false;  // to the multi handle
    std::atomic<bool> cancelRequested{false};
    HttpResponse response;
    std::optional<TransportError> error;
    std::promise<void> done;

    ~Transfer() {
        if (easy != nullptr) curl_easy_cleanup(easy);
        curl_slist_free_all(headers);
    }
};

// A thread inside send(). Its easy handle detaches from the share, and its stop callback wakes the
// multi handle, until it leaves; the destructor waits for that before freeing either.
class CurlTransport::CallerScope {
  public:
    explicit CallerScope(CurlTransport& transport) : transport_(transport) {
        std::lock_guard lock(transport_.mutex_);
        if (transport_.shuttingDown_) throw curlmap::transportError(CURLE_ABORTED_BY_CALLBACK);
        ++transport_.callers_;
    }
    ~CallerScope() {
        // Notified under the lock: the destructor cannot see the count reach zero, and free the
        // condition variable, before this notification is over.
        std::lock_guard lock(transport_.mutex_);
        if (--transport_.callers_ == 0) transport_.callersLeft_.notify_all();
    }
    CallerScope(const CallerScope&) = delete;
    CallerScope& operator=(const CallerScope&) = delete;

  private:
    CurlTransport& transport_;
};

CurlTransport::CurlTransport(const CurlLibrary&, TransportLimits limits)
    : limits_(limits), handles_(std::make_unique<Handles>()), thread_([this] { run(); }) {}

CurlTransport::~CurlTransport() { shutDown(); }

void CurlTransport::shutDown() {
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_) return;
        shuttingDown_ = true;
    }
    curl_multi_wakeup(handles_->multi);
    thread_.join();
    // The thread has failed every transfer as cancelled, but their callers may still be on their
    // way out of send().
    std::unique_lock lock(mutex_);
    callersLeft_.wait(lock, [this] { return callers_ == 0; });
}

HttpResponse CurlTransport::send(const HttpRequest& request, std::stop_token stop) {
    if (stop.stop_requested()) throw curlmap::transportError(CURLE_ABORTED_BY_CALLBACK);
    for (const auto& [name, value] : request.headers.fields()) {
        if (!isSafeHeader(name, value)) throw TransportError(-1, "The request has an invalid header field.");
    }
    const CallerScope caller(*this);  // declared first: the transfer's handle goes before it leaves
    Transfer transfer;
    transfer.easy = curl_easy_init();
    if (transfer.easy == nullptr) throw curlmap::transportError(CURLE_OUT_OF_MEMORY);
    configure(transfer, request);
    std::future<void> done = transfer.done.get_future();
    {
        std::lock_guard lock(mutex_);
        if (shuttingDown_) throw curlmap::transportError(CURLE_ABORTED_BY_CALLBACK);
        queued_.push_back(&transfer);
    }
    curl_multi_wakeup(handles_->multi);
    {
        const std::stop_callback onStop(stop, [&] {
            transfer.cancelRequested = true;
            curl_multi_wakeup(handles_->multi);
        });
        done.wait();
    }
    if (transfer.error) throw *transfer.error;
    return std::move(transfer.response);
}

void CurlTransport::configure(Transfer& transfer, const HttpRequest& request) const {
    CURL* easy = transfer.easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SHARE, handles_->share);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // cookies in memory only
    // The idle limit is kept by the transfer thread from the time of the last byte (curl's own
    // low-speed check averages over a window and fires seconds late).
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.requestTimeout.count()));
    transfer.replyBody = {&transfer.response.body, limits_.maxReplyBytes, false, &transfer.lastActivity};
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendToBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer.replyBody);
    transfer.replyHeader.lastActivity = &transfer.lastActivity;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &noteReplyHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer.replyHeader);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);

    // "Expect:" stops curl from waiting for a 100-continue before a large body.
    std::vector<std::string> lines{"Expect:"};
    for (const auto& [name, value] : request.headers.fields()) {
        // "Name;" is curl's way of sending a header whose value is empty.
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    }
    for (const std::string& line : lines) {
        curl_slist* extended = curl_slist_append(transfer.headers, line.c_str());
        if (extended == nullptr) throw curlmap::transportError(CURLE_OUT_OF_MEMORY);
        transfer.headers = extended;
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer.headers);

    if (!request.bodySource && request.body.empty() && request.method != "POST") {
        // No body: no POST machinery, which would add a form content type to a DELETE.
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        if (request.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        return;
    }
    // The body is read from the caller's buffer, which outlives the transfer, or written by its
    // source as curl asks for it, with the exact length announced beforehand.
    transfer.bodySource = request.bodySource;
    transfer.upload.source = transfer.bodySource.get();
    transfer.upload.body = request.body;
    transfer.upload.size = transfer.bodySource ? transfer.bodySource->size() : request.body.size();
    transfer.upload.lastActivity = &transfer.lastActivity;
    if (transfer.bodySource) curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kStreamedUploadBuffer);
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.upload.size));
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &readBody);
    curl_easy_setopt(easy, CURLOPT_READDATA, &transfer.upload);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &rewindBody);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, &transfer.upload);
    if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
}

void CurlTransport::run() noexcept {
    std::vector<Transfer*> active;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (shuttingDown_) break;
        }
        startQueued(active);
        const SteadyTime now = std::chrono::steady_clock::now();
        std::erase_if(active, [&](Transfer* transfer) {
            if (transfer->cancelRequested) {
                finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
                return true;
            }
            if (now - transfer->lastActivity >= limits_.idleTimeout) {
                finish(*transfer, CURLE_OPERATION_TIMEDOUT);
                return true;
            }
            return false;
        });
        int running = 0;
        curl_multi_perform(handles_->multi, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(handles_->multi, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            Transfer* transfer = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
            const int result = message->data.result;  // the message dies with the handle's removal
            std::erase(active, transfer);
            finish(*transfer, result);
        }
        curl_multi_poll(handles_->multi, nullptr, 0, pollMilliseconds(active), nullptr);
    }
    std::vector<Transfer*> queued;
    {
        std::lock_guard lock(mutex_);
        queued.swap(queued_);
    }
    for (Transfer* transfer : queued) finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
    for (Transfer* transfer : active) finish(*transfer, CURLE_ABORTED_BY_CALLBACK);
}

int CurlTransport::pollMilliseconds(const std::vector<Transfer*>& active) const {
    if (active.empty()) return std::numeric_limits<int>::max();
    // Wake up in time for the earliest idle limit, to the millisecond above it.
    auto wait = std::chrono::milliseconds(kPollMilliseconds);
    const SteadyTime now = std::chrono::steady_clock::now();
    for (const Transfer* transfer : active) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(transfer->lastActivity + limits_.idleTimeout - now);
        wait = std::clamp(left, std::chrono::milliseconds(0), wait);
    }
    return static_cast<int>(wait.count());
}

void CurlTransport::startQueued(std::vector<Transfer*>& active) {
    std::vector<Transfer*> queued;
    {
        std::lock_guard lock(mutex_);
        queued.swap(queued_);
    }
    for (Transfer* transfer : queued) {
        if (curl_multi_add_handle(handles_->multi, transfer->easy) != CURLM_OK) {
            finish(*transfer, CURLE_OUT_OF_MEMORY);
            continue;
        }
        transfer->added = true;
        transfer->lastActivity = std::chrono::steady_clock::now();
        active.push_back(transfer);
    }
}

void CurlTransport::finish(Transfer& transfer, int curlCode) noexcept {
    CURL* easy = transfer.easy;
    curlmap::TransferInfo info;
    info.result = curlCode;
    info.nameLookup = timeInfo(easy, CURLINFO_NAMELOOKUP_TIME_T);
    info.connect = timeInfo(easy, CURLINFO_CONNECT_TIME_T);
    info.appConnect = timeInfo(easy, CURLINFO_APPCONNECT_TIME_T);
    info.preTransfer = timeInfo(easy, CURLINFO_PRETRANSFER_TIME_T);
    info.total = timeInfo(easy, CURLINFO_TOTAL_TIME_T);
    info.firstReplyByte = firstReplyByte(transfer.replyHeader.started, info.preTransfer, info.total);
    info.newConnections = longInfo(easy, CURLINFO_NUM_CONNECTS);
    info.httpVersion = longInfo(easy, CURLINFO_HTTP_VERSION);
    const long status = longInfo(easy, CURLINFO_RESPONSE_CODE);
    // A request that went out and got bytes back that are not HTTP, or a reply whose header or
    // body is past its limit, is a reply all the same: an invalid one, not a network failure.
    // curl reports a single header line past its own bound as running out of memory.
    const bool requestSent = longInfo(easy, CURLINFO_REQUEST_SIZE) > 0;
    const bool invalidReply = transfer.replyBody.exceeded || transfer.replyHeader.exceeded ||
                              curlCode == CURLE_WEIRD_SERVER_REPLY ||
                              ((curlCode == CURLE_UNSUPPORTED_PROTOCOL || curlCode == CURLE_OUT_OF_MEMORY) &&
                               requestSent);
    HttpHeaders replyHeaders = collectReplyHeaders(easy);
    if (transfer.added) curl_multi_remove_handle(handles_->multi, easy);
    curl_easy_cleanup(easy);
    transfer.easy = nullptr;
    try {
        TaskMetrics metrics = curlmap::taskMetrics(info);
        if (invalidReply) {
            transfer.response = {0, {}, std::move(metrics), {}};
        } else if (curlCode == CURLE_OK) {
            transfer.response.status = status;
            transfer.response.metrics = std::move(metrics);
            transfer.response.headers = std::move(replyHeaders);
        } else {
            transfer.error = curlmap::transportError(curlCode, std::move(metrics));
        }
    } catch (...) {
        transfer.error = TransportError(-1, "out of memory");
    }
    transfer.done.set_value();
}

}  // namespace parlendo
