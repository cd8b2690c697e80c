#pragma once

namespace parlendo {

// The one main window, created on first show and reused: closing it only hides it. Main thread only.
class MainWindowController {
  public:
    virtual ~MainWindowController() = default;

    virtual bool hasWindow() const = 0;
    // On screen: shown and not minimised.
    virtual bool isWindowVisible() const = 0;
    // Builds the window; nothing when the application state is gone.
    virtual void createWindow() = 0;
    // Creates the window when there is none, restores it when minimised, brings it to the front
    // and gives it the keyboard.
    virtual void show() = 0;
    virtual void hide() = 0;
};

}  // namespace parlendo
