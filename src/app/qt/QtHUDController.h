#pragma once

#include <QWidget>

#include <memory>

#include "app/HUDController.h"

namespace parlendo {

class MacAppStateBridge;

// The floating recording panel: frameless, above other windows, and never given the keyboard, so
// the application the text is meant for keeps it. Placed once, at creation, near the top of the
// screen that has the pointer.
class RecordingHUDPanel final : public QWidget {
  public:
    static constexpr int kTopOffset = 80;
    explicit RecordingHUDPanel(MacAppStateBridge& bridge);

  protected:
    // Dragging the background moves the panel; it never activates anything.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    QPoint grabOffset_;
};

// Builds the panel over the state given at the first show and keeps it.
class QtHUDController final : public HUDController {
  public:
    QtHUDController();
    ~QtHUDController() override;
    void show(MacAppState& appState) override;
    void hidePanel() override;
    QWidget* panel() const { return panel_.get(); }

  private:
    std::unique_ptr<MacAppStateBridge> bridge_;
    std::unique_ptr<RecordingHUDPanel> panel_;
};

}  // namespace parlendo
