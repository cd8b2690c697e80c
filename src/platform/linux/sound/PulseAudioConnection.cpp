/*
 * Connects to the sound server, asks it for the default input and runs the connection's events
 * under one lock. The constructor blocks until the context is ready or has failed, running the
 * main loop on the calling thread; defaultSource() waits through the same Loop::wait(). After
 * runEvents() a thread of the loop's own runs the events, and wait() only sleeps until a callback
 * signals. serverMayRun() stands apart: it looks at environment values and sockets without
 * connecting.
 */
#include "platform/linux/sound/PulseAudioConnection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace parlendo {
namespace {

void signalLoop(pa_context*, void* loop) { static_cast<PulseAudioConnection::Loop*>(loop)->signal(); }

bool socketExists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
}

struct SourceQuery {
    PulseAudioConnection::Loop* loop = nullptr;
    std::optional<PulseAudioConnection::Source> source;
    bool done = false;
};

// The server library calls this once per source with eol 0, then once more with a non-zero eol.
// Name and format are copied because info lasts only for the call; a source with 6 channels is
// stored with 2.
void takeSource(pa_context*, const pa_source_info* info, int eol, void* userData) {
    auto* query = static_cast<SourceQuery*>(userData);
    if (eol == 0 && info != nullptr && !query->source) {
        query->source = PulseAudioConnection::Source{
            info->name, AudioFormat{static_cast<double>(info->sample_spec.rate),
                                    std::min<int>(info->sample_spec.channels, kPulseAudioMaxChannels)}};
        return;
    }
    // The end of the list, or an error such as "no such entity" when there is no default input.
    query->done = true;
    query->loop->signal();
}

}  // namespace

PulseAudioConnection::Loop::Loop(pa_mainloop* mainloop) : mainloop_(mainloop) {
    if (mainloop_ != nullptr) pa_mainloop_set_poll_func(mainloop_, &Loop::pollUnlocked, this);
}

PulseAudioConnection::Loop::~Loop() { stopEvents(); }

// The loop runs with the lock held and lets go of it only while it sleeps in poll.
int PulseAudioConnection::Loop::pollUnlocked(pollfd* descriptors, unsigned long count, int timeout,
                                             void* loop) {
    // The caller must hold the mutex, since this unlocks it first. Other threads can take the lock
    // during the sleep, and it is held again before any callback runs.
    auto* self = static_cast<Loop*>(loop);
    self->mutex_.unlock();
    const int result = ::poll(descriptors, count, timeout);
    self->mutex_.lock();
    return result;
}

bool PulseAudioConnection::Loop::wait() {
    if (events_.joinable()) {
        // Adopts the lock the caller already holds so the condition variable can use it; release()
        // then leaves it locked for the caller. Wake-ups may be spurious, so callers check their
        // condition again.
        std::unique_lock held(mutex_, std::adopt_lock);
        signalled_.wait(held);
        held.release();
        return true;
    }
    return pa_mainloop_iterate(mainloop_, 1, nullptr) >= 0;
}

void PulseAudioConnection::Loop::runEvents() {
    if (events_.joinable()) return;
    try {
        events_ = std::thread([this] {
            // Blocks until the caller of runEvents() lets go of the lock, so no event runs on this
            // thread before then.
            std::lock_guard lock(mutex_);
            pa_mainloop_run(mainloop_, nullptr);
        });
    } catch (const std::system_error&) {
        throw AudioInputError("Could not start the sound server connection");
    }
}

void PulseAudioConnection::Loop::stopEvents() noexcept {
    if (!events_.joinable()) return;
    {
        // The inner scope frees the lock before the join: the event thread needs it to return from
        // its poll and see the quit.
        std::lock_guard lock(mutex_);
        pa_mainloop_quit(mainloop_, 0);
    }
    events_.join();
}

PulseAudioConnection::PulseAudioConnection(const char* clientName)
    : mainloop_(pa_mainloop_new()), loop_(mainloop_) {
    if (mainloop_ == nullptr) throw AudioInputError("Could not start the sound server connection");
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), clientName);
    std::string failure;
    if (context_ == nullptr) {
        failure = "Could not start the sound server connection";
    } else {
        pa_context_set_state_callback(context_, &signalLoop, &loop_);
        std::unique_lock lock(loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            failure = lastError();
        } else {
            while (true) {
                const pa_context_state_t state = pa_context_get_state(context_);
                if (state == PA_CONTEXT_READY) break;
                if (!PA_CONTEXT_IS_GOOD(state) || !loop_.wait()) {
                    failure = lastError();
                    break;
                }
            }
        }
    }
    if (!failure.empty()) {
        // A constructor that throws never reaches the destructor, so the context and main loop are
        // freed here.
        close();
        throw AudioInputError(failure);
    }
}

PulseAudioConnection::~PulseAudioConnection() { close(); }

void PulseAudioConnection::close() noexcept {
    if (mainloop_ == nullptr) return;
    if (context_ != nullptr) {
        {
            std::unique_lock lock(loop_);
            // Cleared first, so that disconnecting does not call signalLoop.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
        }
        // Returns once the event thread has ended; never with the lock held.
        loop_.stopEvents();
        pa_context_unref(context_);
        context_ = nullptr;
    }
    // loop_ still holds this pointer, but its destructor uses it only while an event thread is
    // joinable, and none is left by now.
    pa_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

std::optional<PulseAudioConnection::Source> PulseAudioConnection::defaultSource() {
    SourceQuery query;
    query.loop = &loop_;
    std::unique_lock lock(loop_);
    // $PULSE_SOURCE names the input for this program only, as for every client of the server.
    const char* chosen = std::getenv("PULSE_SOURCE");
    pa_operation* operation = pa_context_get_source_info_by_name(
        context_, chosen != nullptr && chosen[0] != '\0' ? chosen : "@DEFAULT_SOURCE@", &takeSource, &query);
    if (operation == nullptr) throw AudioInputError(lastError());
    // Ends when the reply is complete, the operation is no longer running or the loop fails; only
    // the first leaves done set.
    while (!query.done && pa_operation_get_state(operation) == PA_OPERATION_RUNNING && loop_.wait()) {
    }
    pa_operation_unref(operation);
    if (!query.done) throw AudioInputError(lastError());
    return query.source;
}

std::string PulseAudioConnection::lastError() { return pa_strerror(pa_context_errno(context_)); }

bool PulseAudioConnection::serverMayRun(const EnvironmentLookup& environment) {
    if (const std::optional<std::string> servers = environment("PULSE_SERVER")) {
        // A list of servers separated by white space: "unix:PATH", a bare PATH, or a remote one.
        std::string_view rest = *servers;
        while (!rest.empty()) {
            const std::size_t start = rest.find_first_not_of(" \t");
            if (start == std::string_view::npos) break;
            rest.remove_prefix(start);
            const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
            std::string_view server = rest.substr(0, end);
            rest.remove_prefix(end);
            // "{machine-id}" or "{hostname}" prefixes name where a server is valid.
            if (!server.empty() && server.front() == '{') server.remove_prefix(std::min(server.find('}') + 1, server.size()));
            if (server.starts_with("unix:")) server.remove_prefix(5);
            if (server.empty()) continue;
            // Whatever does not begin with a slash counts as remote and is taken as possibly
            // running, unchecked.
            if (server.front() != '/' || socketExists(std::string(server))) return true;
        }
        // Once PULSE_SERVER has a value it decides alone; the runtime folder's socket is not
        // tried.
        return false;
    }
    const std::optional<std::string> runtime = environment("XDG_RUNTIME_DIR");
    return runtime && !runtime->empty() && socketExists(*runtime + "/pulse/native");
}

}  // namespace parlendo
