#pragma once

namespace parlendo {

// Whether this process may record the microphone. Any thread; the answer may take a moment.
class MicrophonePermission {
  public:
    virtual ~MicrophonePermission() = default;

    // Asks for access where the system has such a question and answers whether recording can
    // go ahead. Never throws: a failure to find out is the answer false.
    virtual bool requestAccess() noexcept = 0;
};

}  // namespace parlendo
