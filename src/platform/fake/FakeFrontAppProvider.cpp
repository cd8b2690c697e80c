/*
 * Keeps activation handlers in a map shared with the observations handed out: registering files a
 * handler under a fresh number, and destroying its observation erases that entry.
 */
#include "platform/fake/FakeFrontAppProvider.h"

namespace parlendo {
namespace {

class FakeObservation final : public FrontAppProvider::Observation {
  public:
    FakeObservation(std::weak_ptr<std::map<int, FrontAppProvider::ActivationHandler>> handlers, int id)
        : handlers_(std::move(handlers)), id_(id) {}
    // The weak pointer lets an observation outlive the provider; lock() then gives nothing to
    // erase.
    ~FakeObservation() override {
        if (auto handlers = handlers_.lock()) handlers->erase(id_);
    }

  private:
    std::weak_ptr<std::map<int, FrontAppProvider::ActivationHandler>> handlers_;
    int id_;
};

}  // namespace

std::unique_ptr<FrontAppProvider::Observation> FakeFrontAppProvider::observeActivations(
    ActivationHandler handler) {
    const int id = nextId_++;
    (*handlers_)[id] = std::move(handler);
    return std::make_unique<FakeObservation>(handlers_, id);
}

void FakeFrontAppProvider::activate(const RunningApplication& app) {
    // Set before the handlers run, so one that asks for the front application gets app.
    frontmost_ = app;
    // Copy, so a handler may end its own observation.
    const auto handlers = *handlers_;
    for (const auto& [id, handler] : handlers) handler(app);
}

}  // namespace parlendo
