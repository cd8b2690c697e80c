#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "shell/MainWindowController.h"

namespace parlendo {

class MacAppState;

// The main window: 640 × 700 at first, no smaller than 500 × 550, titled "Parlendo", centred;
// closing it only hides it and the same window comes back.
class QtMainWindowController final : public MainWindowController {
  public:
    // Builds the window's content for the state; the window owns what it returns.
    using ContentFactory = std::function<QWidget*(MacAppState&)>;

    QtMainWindowController(std::weak_ptr<MacAppState> appState, ContentFactory makeContent);
    ~QtMainWindowController() override;

    bool hasWindow() const override { return window_ != nullptr; }
    // A minimised window counts as hidden: the user cannot see it.
    bool isWindowVisible() const override {
        return window_ && window_->isVisible() && !window_->isMinimized();
    }
    void createWindow() override;
    void show() override;
    void hide() override;
    QWidget* window() const { return window_.get(); }

  private:
    std::weak_ptr<MacAppState> appState_;
    ContentFactory makeContent_;
    std::unique_ptr<QWidget> window_;
};

}  // namespace parlendo
