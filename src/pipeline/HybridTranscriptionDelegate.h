#pragma once

#include <exception>
#include <string>

#include "pipeline/HybridTranscriptionResult.h"

namespace parlendo {

// What the orchestrator reports about one dictation. Every report is synchronous: the orchestrator
// waits for it to return before its next step, so reports arrive in the order sent. The
// orchestrator holds its delegate weakly, locks it afresh for every report and skips the report
// when it is gone. Reports are made on the thread that called start or stop and must not throw.
// The start's report comes while that start is still under way, so a report must not itself stop
// or cancel the dictation (that call would wait for the report to end).
class HybridTranscriptionDelegate {
  public:
    virtual ~HybridTranscriptionDelegate() = default;

    // An empty text once capture runs; the raw transcript before formatting begins.
    virtual void didUpdatePartialText(const std::string& text) = 0;
    // Formatting of the raw transcript has begun.
    virtual void didStartPolishing() = 0;
    // Once per successful stop, with the result the stop then returns.
    virtual void didComplete(const HybridTranscriptionResult& result) = 0;
    // Once when a stop fails, right before the same error is thrown to the caller.
    virtual void didFail(const std::exception& error) = 0;
    // A failed stop is answered from an on-device transcript instead.
    virtual void didFallBackToOffline() = 0;
};

}  // namespace parlendo
