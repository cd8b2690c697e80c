#pragma once

#include <QWidget>

#include <memory>

#include "app/HUDController.h"

namespace parlendo {

class MacAppStateBridge;

class RecordingHUD;

// The floating recording panel: frameless, above other windows, and never given the keyboard, so
// the application the text is meant for keeps it. Placed once, at creation, near the top of the
// screen that has the pointer. The window has the card's rounded shape: see-through around it
// where a compositing manager runs, cut to it where none does.
class RecordingHUDPanel final : public QWidget {
  public:
    static constexpr int kTopOffset = 80;
    explicit RecordingHUDPanel(MacAppStateBridge& bridge);
    RecordingHUD* content() const { return content_; }
    // Whether a compositing manager shows what is behind the window's see-through pixels.
    void setComposited(bool composited);
    bool isComposited() const { return composited_; }

  protected:
    // Dragging the background moves the panel; it never activates anything.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void updateShape();

    RecordingHUD* content_;
    bool composited_ = false;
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
