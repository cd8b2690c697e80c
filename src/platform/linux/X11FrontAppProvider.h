#pragma once

#include <chrono>
#include <memory>

#include "platform/FrontAppProvider.h"
#include "platform/linux/X11AppIdentifier.h"
#include "platform/linux/X11Display.h"
#include "platform/linux/X11FocusHistory.h"
#include "support/Executor.h"

namespace parlendo {

// The front application as the window manager announces it in _NET_ACTIVE_WINDOW on the root
// window, or without one the application whose window has the keyboard. Activations are watched
// on a thread of their own with a connection of its own, and reported on the main executor. The
// window to give the keyboard back to comes from the focus history, which needs no window manager.
class X11FrontAppProvider final : public FrontAppProvider {
  public:
    // How long a paste waits for the window it goes back to to take the keyboard: a window manager
    // acts in a few milliseconds, and a window that takes longer is one the user would not expect
    // the text in any more.
    static constexpr std::chrono::milliseconds kActivationLimit{1000};

    // display may be null (no X server): then no application is ever in front. mainExecutor
    // must outlive every observation.
    X11FrontAppProvider(std::shared_ptr<X11Display> display, MainExecutor& mainExecutor,
                        std::shared_ptr<const X11AppIdentifier> identifier,
                        std::chrono::milliseconds activationLimit = kActivationLimit);

    std::optional<RunningApplication> frontmostApplication() override;
    std::unique_ptr<Observation> observeActivations(ActivationHandler handler) override;
    bool activateLastExternalWindow() override;

  private:
    std::shared_ptr<X11Display> display_;
    MainExecutor& mainExecutor_;
    std::shared_ptr<const X11AppIdentifier> identifier_;
    const std::chrono::milliseconds activationLimit_;
    std::unique_ptr<X11FocusHistory> focusHistory_;  // null without an X server
};

}  // namespace parlendo
