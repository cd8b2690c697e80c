#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "pipeline/PipelineDelegate.h"
#include "support/Uuid.h"

namespace parlendo {

class Pipeline;

// What the application state asks of the dictation session controller. The calls return at once
// and reach the pipeline one at a time in the order they were made.
class DictationPipeline {
  public:
    // Receives the start's error, or null when the dictation records; on any thread.
    using StartCompletion = std::function<void(std::exception_ptr error)>;

    virtual ~DictationPipeline() = default;

    virtual void setDelegate(std::weak_ptr<PipelineDelegate> delegate) = 0;
    virtual void setCurrentFormat(std::string formatId) = 0;
    virtual void startRecording(const Uuid& sessionId, std::string trigger, StartCompletion done) = 0;
    virtual void stopRecording() = 0;
    // Sends a kept recording through the transcription again; reports as a stop does.
    virtual void retryRecording(const Uuid& recordingId) = 0;
};

// The session pipeline behind that interface.
std::shared_ptr<DictationPipeline> makeDictationPipeline(std::shared_ptr<Pipeline> pipeline);

}  // namespace parlendo
