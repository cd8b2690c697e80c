#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/FrontAppProvider.h"
#include "platform/linux/X11AppIdentifier.h"
#include "platform/linux/X11Display.h"
#include "support/Executor.h"

namespace parlendo {

// Follows PropertyNotify of _NET_ACTIVE_WINDOW on the root window and posts the handler to the
// main executor whenever the active window belongs to another application than before. Destroy it
// on the main thread: after that no handler runs.
class X11ActivationWatcher final : public FrontAppProvider::Observation {
  public:
    X11ActivationWatcher(const std::string& displayName, MainExecutor& mainExecutor,
                         std::shared_ptr<const X11AppIdentifier> identifier,
                         FrontAppProvider::ActivationHandler handler);
    ~X11ActivationWatcher() override;

  private:
    // Owns display from here on; last is the application in front when the watch began.
    void run(std::unique_ptr<X11Display> display, std::optional<RunningApplication> last);

    MainExecutor& mainExecutor_;
    const std::shared_ptr<const X11AppIdentifier> identifier_;
    const std::shared_ptr<const FrontAppProvider::ActivationHandler> handler_;
    // Read and cleared on the main thread only, where the posted reports run.
    const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    int wakeFd_;
    std::thread thread_;
};

}  // namespace parlendo
