/*
 * Answers which application is in front, reports activations and gives the keyboard back, leaving
 * each job to a helper. Only the question of the moment uses the shared connection; the other
 * helpers are given its name.
 */
#include "platform/linux/X11FrontAppProvider.h"

#include "platform/linux/X11ActivationWatcher.h"
#include "platform/linux/X11WindowActivation.h"

namespace parlendo {
namespace {

// Returned when there is no display, so that the caller still gets an object rather than null.
class InertObservation final : public FrontAppProvider::Observation {};

}  // namespace

X11FrontAppProvider::X11FrontAppProvider(std::shared_ptr<X11Display> display, MainExecutor& mainExecutor,
                                         std::shared_ptr<const X11AppIdentifier> identifier,
                                         std::chrono::milliseconds activationLimit)
    : display_(std::move(display)),
      mainExecutor_(mainExecutor),
      identifier_(std::move(identifier)),
      activationLimit_(activationLimit) {
    // Reads the members, since the parameters have been moved from by now.
    if (display_) focusHistory_ = std::make_unique<X11FocusHistory>(display_->name(), identifier_);
}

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

bool X11FrontAppProvider::activateLastExternalWindow() {
    // A window implies a focus history, which exists only with a display, so display_ needs no
    // check below.
    const auto window = focusHistory_ ? focusHistory_->lastExternalWindow() : std::nullopt;
    return window && activateWindow(display_->name(), *window, activationLimit_);
}

}  // namespace parlendo
