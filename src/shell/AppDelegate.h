#pragma once

#include <functional>
#include <iosfwd>
#include <memory>

namespace parlendo {

class AccountBootstrapRefresher;
class GlobalHotkey;
class MacAppState;
class MainExecutor;
class MainWindowController;
class StatusItemController;

// Connects the long-lived interface objects when the program has started, and answers a second
// start of the program ("reopen") and the tray's window toggle. Main thread only.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
  public:
    static constexpr unsigned kDictationHotkeyId = 1;

    struct Dependencies {
        MainExecutor& mainExecutor;
        std::weak_ptr<MacAppState> appState;
        StatusItemController& statusItemController;
        MainWindowController& mainWindowController;
        GlobalHotkey& hotkey;
        // Where the line naming a hotkey taken in place of the first one goes (standard output).
        std::ostream& console;
        // Absent until the account synchronisation is part of the program.
        AccountBootstrapRefresher* accountSync = nullptr;
        // Configures the sign-in client once per process; absent when there is none to configure.
        std::function<void()> configureSignIn;
    };

    explicit AppDelegate(Dependencies dependencies) : deps_(std::move(dependencies)) {}

    // Sign-in client, tray item, hotkey, main window, then the launch refresh of the account.
    void finishLaunching();
    // Takes Alt+Space for dictation, or Ctrl+Alt+Space when another program holds it (most
    // window managers bind Alt+Space to their window menu), and tells the state which it took.
    void registerDictationHotkey();
    // A second start of the program: shows the main window when none is visible. Always true.
    bool handleReopen();
    // Hides a visible main window, otherwise shows it.
    void toggleMainWindow();

  private:
    Dependencies deps_;
};

}  // namespace parlendo
