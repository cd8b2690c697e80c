#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/FrontAppProvider.h"
#include "platform/linux/DesktopEntries.h"
#include "platform/linux/X11ClientWindow.h"
#include "platform/linux/X11Display.h"

namespace parlendo {

// Names the application behind a top-level window. The identity is the window's desktop entry id
// (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE, _BAMF_DESKTOP_FILE) or, failing that, what its
// WM_CLASS leads to; the name comes from the desktop entry or WM_CLASS. Never the title: that
// holds document names and mail subjects. Windows of this process are this program.
class X11AppIdentifier {
  public:
    X11AppIdentifier(RunningApplication self, std::shared_ptr<DesktopEntries> entries)
        : self_(std::move(self)), entries_(std::move(entries)) {}

    // The application of _NET_ACTIVE_WINDOW or, where no window manager keeps that, of the window
    // that has the keyboard; nothing when no window is active or it is gone.
    std::optional<RunningApplication> active(X11Display& display) const;
    // Whether a top-level window belongs to this process.
    bool isOwnWindow(X11Display& display, Window window) const;

  private:
    // What names a window, read in one round trip; nothing when the window is gone.
    struct Facts {
        std::optional<unsigned long> pid;
        std::optional<std::string> machine;
        std::optional<std::string> gtkApplicationId;
        std::optional<std::string> kdeDesktopFile;
        std::optional<std::string> bamfDesktopFile;
        std::optional<WmClass> wmClass;
    };
    static std::optional<Facts> read(X11Display& display, Window window);
    RunningApplication identify(const Facts& facts) const;
    bool isOwnWindow(const Facts& facts) const;
    std::optional<RunningApplication> fromDesktopId(const Facts& facts) const;
    std::optional<RunningApplication> fromWmClass(const Facts& facts) const;

    const RunningApplication self_;
    const std::shared_ptr<DesktopEntries> entries_;
};

}  // namespace parlendo
