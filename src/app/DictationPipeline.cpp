/*
 * Adapts a shared Pipeline to the DictationPipeline interface by forwarding each call with its
 * arguments unchanged.
 */
#include "app/DictationPipeline.h"

#include <utility>

#include "pipeline/Pipeline.h"

namespace parlendo {
namespace {

class SessionPipeline final : public DictationPipeline {
  public:
    explicit SessionPipeline(std::shared_ptr<Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    void setDelegate(std::weak_ptr<PipelineDelegate> delegate) override {
        pipeline_->setDelegate(std::move(delegate));
    }
    void setCurrentFormat(std::string formatId) override { pipeline_->setCurrentFormat(std::move(formatId)); }
    void startRecording(const Uuid& sessionId, std::string trigger, StartCompletion done) override {
        pipeline_->startRecording(sessionId, std::move(trigger), std::move(done));
    }
    void stopRecording() override { pipeline_->stopRecording(); }
    void retryRecording(const Uuid& recordingId) override { pipeline_->retryRecording(recordingId); }

  private:
    // Shared ownership keeps the pipeline alive as long as this adapter; the forwarding methods
    // rely on it not being null.
    const std::shared_ptr<Pipeline> pipeline_;
};

}  // namespace

std::shared_ptr<DictationPipeline> makeDictationPipeline(std::shared_ptr<Pipeline> pipeline) {
    // A null pipeline gives a null result, which callers must expect; no adapter is built around a
    // null pointer.
    if (!pipeline) return nullptr;
    return std::make_shared<SessionPipeline>(std::move(pipeline));
}

}  // namespace parlendo
