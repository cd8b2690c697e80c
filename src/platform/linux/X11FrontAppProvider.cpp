#include "platform/linux/X11FrontAppProvider.h"

#include "platform/linux/X11ActivationWatcher.h"

namespace parlendo {
namespace {

class InertObservation final : public FrontAppProvider::Observation {};

}  // namespace

X11FrontAppProvider::X11FrontAppProvider(std::shared_ptr<X11Display> display, MainExecutor& mainExecutor,
                                         std::shared_ptr<const X11AppIdentifier> identifier)
    : display_(std::move(display)), mainExecutor_(mainExecutor), identifier_(std::move(identifier)) {}

std::optional<RunningApplication> X11FrontAppProvider::frontmostApplication() {
    if (!display_) return std::nullopt;
    return identifier_->active(*display_);
}

std::unique_ptr<FrontAppProvider::Observation> X11FrontAppProvider::observeActivations(
    ActivationHandler handler) {
    if (!display_) return std::make_unique<InertObservation>();
    return std::make_unique<X11ActivationWatcher>(display_->name(), mainExecutor_, identifier_,
                                                  std::move(handler));
}

}  // namespace parlendo
