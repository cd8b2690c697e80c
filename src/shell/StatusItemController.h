#pragma once

#include <functional>
#include <memory>

namespace parlendo {

class MacAppState;

// The program's icon in the system tray. Main thread only.
class StatusItemController {
  public:
    virtual ~StatusItemController() = default;

    // Shows the item, its icon following the state's recording flag from now on.
    virtual void install(const std::shared_ptr<MacAppState>& appState) = 0;
    // What a left click and the menu's open entry do.
    virtual void setOnToggleMainWindow(std::function<void()> action) = 0;
};

// The tray icon's symbol for a recording flag.
inline const char* statusItemSymbol(bool isRecording) {
    return isRecording ? "waveform.circle.fill" : "waveform.circle";
}

}  // namespace parlendo
