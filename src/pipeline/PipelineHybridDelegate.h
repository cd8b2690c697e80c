#pragma once

#include <memory>

#include "pipeline/HybridTranscriptionDelegate.h"
#include "pipeline/Pipeline.h"

namespace parlendo {

// The orchestrator's view of the pipeline: passes each report on to the pipeline while it lives.
// Kept out of the pipeline's public interface so that its owner cannot call the reports.
class PipelineHybridDelegate final : public HybridTranscriptionDelegate {
  public:
    explicit PipelineHybridDelegate(std::weak_ptr<Pipeline> pipeline) : pipeline_(std::move(pipeline)) {}

    void didUpdatePartialText(const std::string& text) override {
        if (const auto pipeline = pipeline_.lock()) pipeline->didUpdatePartialText(text);
    }
    void didStartPolishing() override {
        if (const auto pipeline = pipeline_.lock()) pipeline->didStartPolishing();
    }
    void didComplete(const HybridTranscriptionResult& result) override {
        if (const auto pipeline = pipeline_.lock()) pipeline->didComplete(result);
    }
    void didFail(const std::exception& error) override {
        if (const auto pipeline = pipeline_.lock()) pipeline->didFail(error);
    }
    void didFallBackToOffline() override {
        if (const auto pipeline = pipeline_.lock()) pipeline->didFallBackToOffline();
    }

  private:
    std::weak_ptr<Pipeline> pipeline_;
};

}  // namespace parlendo
