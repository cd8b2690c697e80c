#include "platform/linux/X11FrontAppProvider.h"

#include <X11/Xatom.h>

#include "platform/linux/X11ActivationWatcher.h"
#include "platform/linux/X11ClientWindow.h"

namespace parlendo {
namespace {

class InertObservation final : public FrontAppProvider::Observation {};

}  // namespace

X11FrontAppProvider::X11FrontAppProvider(std::shared_ptr<X11Display> display, MainExecutor& mainExecutor,
                                         std::shared_ptr<const X11AppIdentifier> identifier)
    : display_(std::move(display)), mainExecutor_(mainExecutor), identifier_(std::move(identifier)) {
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

}  // namespace parlendo

namespace parlendo {

bool X11FrontAppProvider::activateLastExternalWindow() {
    const auto window = focusHistory_ ? focusHistory_->lastExternalWindow() : std::nullopt;
    if (!window) return false;
    Display* display = display_->get();
    X11ErrorTrap trap(display);
    // A window manager also raises it and keeps its own idea of the active window; the request
    // names a pager as the source, which no focus-stealing rule holds back.
    if (const auto client = clientWindowOf(*display_, *window)) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = *client;
        message.xclient.message_type = display_->atom("_NET_ACTIVE_WINDOW");
        message.xclient.format = 32;
        message.xclient.data.l[0] = 2;
        message.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, display_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &message);
    }
    // The keys follow at once, before any window manager has acted: set the focus now. A window
    // that is gone (BadWindow) or not on the screen (BadMatch) cannot take it.
    XSetInputFocus(display, *window, RevertToParent, CurrentTime);
    if (trap.failed()) return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return focus == *window;
}

}  // namespace parlendo
