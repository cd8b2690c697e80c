/*
 * Stands in for the realtime client by throwing RealtimeUnavailableError from the calls that
 * start, upload or finalise a session, whatever their arguments. Those calls touch no state and
 * need no order. The log context is the one thing stored, and both of its accessors take the same
 * mutex.
 */
#include "realtime/UnavailableRealtimeDictationV2Service.h"

namespace parlendo {

void UnavailableRealtimeDictationV2Service::setLogContext(std::optional<PipelineLogContext> context) {
    std::lock_guard lock(mutex_);
    logContext_ = std::move(context);
}

std::optional<PipelineLogContext> UnavailableRealtimeDictationV2Service::logContext() const {
    std::lock_guard lock(mutex_);
    // The copy is made while the lock is held, so a later setLogContext does not change what the
    // caller received.
    return logContext_;
}

RealtimeDictationV2Session UnavailableRealtimeDictationV2Service::startSession(Structure,
                                                                               std::optional<std::string>,
                                                                               std::optional<std::string>,
                                                                               std::string) {
    throw RealtimeUnavailableError();
}

RealtimeDictationV2Result UnavailableRealtimeDictationV2Service::uploadAndFinalize(
    const RealtimeDictationV2Session&, std::span<const float>, const RealtimeDictationV2EventHandler&) {
    throw RealtimeUnavailableError();
}

RealtimeDictationV2Result UnavailableRealtimeDictationV2Service::finalizeLiveSession(
    const RealtimeDictationV2EventHandler&) {
    throw RealtimeUnavailableError();
}

}  // namespace parlendo
