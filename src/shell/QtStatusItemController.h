#pragma once

#include <QMenu>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <thread>

#include "app/HotkeyStatus.h"
#include "shell/StatusItemController.h"
#include "support/Published.h"

namespace parlendo {

// The tray icon: follows the recording flag; a left click toggles the main window, the context
// menu offers "Open Parlendo" and "Quit Parlendo".
class QtStatusItemController final : public StatusItemController {
  public:
    // quit ends the program.
    explicit QtStatusItemController(std::function<void()> quit);
    ~QtStatusItemController() override;

    void install(const std::shared_ptr<MacAppState>& appState) override;
    void setOnToggleMainWindow(std::function<void()> action) override { onToggleMainWindow_ = std::move(action); }

    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    QMenu& menu() { return menu_; }
    const char* currentSymbol() const { return currentSymbol_; }

  private:
    void updateIcon(bool isRecording);

    std::function<void()> quit_;
    std::function<void()> onToggleMainWindow_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    QMenu menu_;
    Published<bool>::Subscription recording_;
    Published<HotkeyStatus>::Subscription hotkey_;
    const char* currentSymbol_ = nullptr;
    // Making the icon, Qt asks the session bus whether a tray host of the bus's kind runs. The
    // connection to the bus takes milliseconds of the start: made meanwhile, while the rest of the
    // program is built.
    std::jthread sessionBus_;
};

}  // namespace parlendo
