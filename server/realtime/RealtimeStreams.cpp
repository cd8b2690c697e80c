/*
 * Keeps what the realtime streams share: the sessions handed out by start(), the current script
 * and one record per stream. A client first gets a session id and token from start(), then its
 * connection arrives through accept() and the stream looks both up here. Streams write to their
 * records by index, and each change wakes the callers of awaitEnded() and awaitFrames(). One mutex
 * guards this state, while recognition runs on workers without holding it.
 */
#include "server/realtime/RealtimeStreams.h"

#include <fmt/format.h>

#include "server/JsonReply.h"
#include "server/realtime/RealtimeStreamSession.h"
#include "server/realtime/StreamUpgrade.h"
#include "support/Text.h"

namespace parlendo::standin {

RealtimeStreams::RealtimeStreams(Mode mode, std::uint16_t port, std::shared_ptr<SpeechRecognizer> recognizer,
                                 Log log)
    : mode_(mode), port_(port), recognizer_(std::move(recognizer)), log_(std::move(log)) {}

RealtimeStreams::~RealtimeStreams() {
    shutdown();
}

void RealtimeStreams::log(LogLevel level, std::string_view line) const {
    if (log_) log_(level, line);
}

// The first call gives "standin-realtime-1" with "standin-resume-1", the next one the same names
// with 2. A format that is absent or not text becomes "text". Sessions are not removed, so a
// client can connect again with the same id and token.
ScriptedReply RealtimeStreams::start(const CheckedRequest& request) {
    std::string format = "text";
    if (const auto found = request.body.find("format"); found != request.body.end() && found->is_string())
        format = found->get<std::string>();
    std::lock_guard lock(mutex_);
    const int n = ++started_;
    const std::string id = fmt::format("standin-realtime-{}", n);
    const std::string resumeToken = fmt::format("standin-resume-{}", n);
    sessions_[id] = Session{resumeToken, format};
    return jsonReply(200, {{"sessionId", id},
                           {"streamUrl", fmt::format("ws://127.0.0.1:{}/v2/dictation/stream/{}", port_, id)},
                           {"resumeToken", resumeToken},
                           {"transport", {{"frameMs", 100}}}});
}

void RealtimeStreams::accept(std::shared_ptr<StreamUpgrade> upgrade) {
    startRealtimeStream(*this, std::move(upgrade));
}

void RealtimeStreams::setScript(RealtimeScript script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

RealtimeScript RealtimeStreams::script() const {
    std::lock_guard lock(mutex_);
    return script_;
}

std::optional<RealtimeStreams::Session> RealtimeStreams::session(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return std::nullopt;
    return found->second;
}

std::vector<RealtimeStreamRecord> RealtimeStreams::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<RealtimeStreamRecord> RealtimeStreams::awaitEnded(std::size_t count,
                                                              std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // On a timeout the records are returned as they are, so the caller has to check how many
    // ended.
    changed_.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(records_.begin(), records_.end(),
                                                      [](const auto& record) { return record.ended; })) >=
               count;
    });
    return records_;
}

std::size_t RealtimeStreams::awaitFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Looks at the newest record at each check, so a stream that starts during the wait begins the
    // count again from its own frames.
    const auto received = [&] { return records_.empty() ? 0 : records_.back().frames.size(); };
    changed_.wait_for(lock, timeout, [&] { return received() >= count; });
    return received();
}

// The index stays valid because records are appended and never removed.
std::size_t RealtimeStreams::beginRecord(RecordedRequest upgrade) {
    std::lock_guard lock(mutex_);
    records_.push_back(RealtimeStreamRecord{std::move(upgrade), {}, {}, {}, std::nullopt, false});
    changed_.notify_all();
    return records_.size() - 1;
}

// The change runs under the mutex, which is not recursive: calling script(), session() or another
// locking method from it would deadlock. Waiters are notified after the unlock, so they need not
// wait for this thread to release it.
void RealtimeStreams::updateRecord(std::size_t index,
                                   const std::function<void(RealtimeStreamRecord&)>& change) {
    {
        std::lock_guard lock(mutex_);
        change(records_.at(index));
    }
    changed_.notify_all();
}

// An empty result reaches done when the transcript is blank or recognition throws, so the stream
// still gets an answer to its flush. After a stop request done is not called at all.
void RealtimeStreams::transcribe(
    std::vector<std::int16_t> samples, std::string format,
    std::function<void(std::optional<std::pair<std::string, std::string>>)> done) {
    workers_.start([this, samples = std::move(samples), format = std::move(format),
                    done = std::move(done)](std::stop_token stop) {
        std::optional<std::pair<std::string, std::string>> texts;
        try {
            std::string raw = text::trimWhitespaceAndNewlines(recognizer_->recognize(samples, stop));
            if (!raw.empty()) {
                std::string polished = polisher_.polish(raw, format);
                texts.emplace(std::move(raw), std::move(polished));
            }
        } catch (const std::exception& e) {
            log(LogLevel::error, fmt::format("realtime recognition failed: {}", e.what()));
        }
        if (!stop.stop_requested()) done(std::move(texts));
    });
}

void RealtimeStreams::shutdown() {
    workers_.shutdown();
}

}  // namespace parlendo::standin
