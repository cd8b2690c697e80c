#pragma once

#include <map>
#include <memory>
#include <optional>

#include "platform/FrontAppProvider.h"

namespace parlendo {

// A front application set by the test; activate() also tells the observers, as the desktop does.
class FakeFrontAppProvider final : public FrontAppProvider {
  public:
    std::optional<RunningApplication> frontmostApplication() override { return frontmost_; }
    std::unique_ptr<Observation> observeActivations(ActivationHandler handler) override;
    bool activateLastExternalWindow() override {
        ++windowActivations_;
        return lastExternalWindowExists_;
    }

    // Brings app to the front without telling anyone (as seen at the next query).
    void setFrontmost(std::optional<RunningApplication> app) { frontmost_ = std::move(app); }
    // Brings app to the front and tells every observer.
    void activate(const RunningApplication& app);
    std::size_t observerCount() const { return handlers_->size(); }
    // Whether the window the user left is still there to take the keyboard back.
    void setLastExternalWindowExists(bool exists) { lastExternalWindowExists_ = exists; }
    int windowActivations() const { return windowActivations_; }

  private:
    using Handlers = std::map<int, ActivationHandler>;
    std::optional<RunningApplication> frontmost_;
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    int nextId_ = 0;
    bool lastExternalWindowExists_ = true;
    int windowActivations_ = 0;
};

}  // namespace parlendo
