/*
 * Answers the microphone question at once with a preset value and counts each request.
 */
#pragma once

#include <atomic>

#include "platform/MicrophonePermission.h"

namespace parlendo {

// A settable answer that counts the requests.
class FakeMicrophonePermission final : public MicrophonePermission {
  public:
    explicit FakeMicrophonePermission(bool granted = true) : granted_(granted) {}

    bool requestAccess() noexcept override {
        ++requests_;
        return granted_;
    }

    void setGranted(bool granted) { granted_ = granted; }
    int requests() const { return requests_; }

  private:
    // Atomic because requests may come from any thread while a test changes the answer.
    std::atomic<bool> granted_;
    std::atomic<int> requests_ = 0;
};

}  // namespace parlendo
