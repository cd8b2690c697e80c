#include "platform/linux/X11ActivationWatcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace parlendo {

X11ActivationWatcher::X11ActivationWatcher(const std::string& displayName, MainExecutor& mainExecutor,
                                           std::shared_ptr<const X11AppIdentifier> identifier,
                                           FrontAppProvider::ActivationHandler handler)
    : mainExecutor_(mainExecutor),
      identifier_(std::move(identifier)),
      handler_(std::make_shared<const FrontAppProvider::ActivationHandler>(std::move(handler))),
      wakeFd_(eventfd(0, EFD_CLOEXEC)) {
    auto display = X11Display::open(displayName);
    if (!display || wakeFd_ < 0) return;
    // Selected before the constructor returns, so no activation after it is missed.
    XSelectInput(display->get(), display->root(), PropertyChangeMask);
    XSync(display->get(), False);
    auto current = identifier_->active(*display);
    thread_ = std::thread(&X11ActivationWatcher::run, this, std::move(display), std::move(current));
}

X11ActivationWatcher::~X11ActivationWatcher() {
    *alive_ = false;
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
        thread_.join();
    }
    if (wakeFd_ >= 0) close(wakeFd_);
}

void X11ActivationWatcher::run(std::unique_ptr<X11Display> display, std::optional<RunningApplication> last) {
    const Atom activeWindow = display->atom("_NET_ACTIVE_WINDOW");
    pollfd fds[2] = {{ConnectionNumber(display->get()), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        bool activeChanged = false;
        while (XPending(display->get()) > 0) {
            XEvent event;
            XNextEvent(display->get(), &event);
            activeChanged |= event.type == PropertyNotify && event.xproperty.atom == activeWindow;
        }
        if (activeChanged) {
            auto app = identifier_->active(*display);
            if (app && app != last) {
                last = app;
                mainExecutor_.post([alive = alive_, handler = handler_, app = *app] {
                    if (*alive) (*handler)(app);
                });
            }
        }
        // The round trips of the lookup may have read further events off the connection, into Xlib's
        // queue or XCB's (the property lookups go through XCB), where poll() cannot see them: this
        // asks both.
        if (XEventsQueued(display->get(), QueuedAfterReading) > 0) continue;
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        // A broken connection (the server went away) ends the watch.
        if (fds[0].revents & (POLLERR | POLLHUP)) return;
    }
}

}  // namespace parlendo
