#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace parlendo {

// An application as the desktop identifies it. Windows of this program carry this program's own
// bundle identifier.
struct RunningApplication {
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> localizedName;

    bool operator==(const RunningApplication&) const = default;
};

// The application in front, and notice of each activation. Main thread only.
class FrontAppProvider {
  public:
    using ActivationHandler = std::function<void(const RunningApplication&)>;

    // Keeps an activation handler registered; destroying it ends the registration.
    class Observation {
      public:
        virtual ~Observation() = default;
    };

    virtual ~FrontAppProvider() = default;

    // The application that owns the active window; absent when there is none.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // handler runs on the main thread each time another application becomes active.
    [[nodiscard]] virtual std::unique_ptr<Observation> observeActivations(ActivationHandler handler) = 0;
    // Gives the keyboard back to the window of another application that had it last (the user's
    // place before they turned to this program). False when there is no such window any more or
    // it cannot take the keyboard: keys sent now would not reach it.
    virtual bool activateLastExternalWindow() = 0;
};

}  // namespace parlendo
