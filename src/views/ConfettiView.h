#pragma once

#include <QTimer>
#include <QWidget>

#include <random>

#include "views/model/Confetti.h"

namespace parlendo {

// The celebration overlay: each time it comes on screen it bursts 50 pieces from the centre of its
// area, which fall below the bottom edge and are cleared 3 s later. It takes no input. Its frame
// timer runs only while a piece is still falling and the view is shown.
class ConfettiView final : public QWidget {
  public:
    ConfettiView(MainExecutor& main, const Clock& clock,
                 std::mt19937_64 random = std::mt19937_64(std::random_device{}()), QWidget* parent = nullptr);
    const Confetti& model() const { return model_; }
    bool isAnimating() const { return frames_.isActive(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void nextFrame();

    const Clock& clock_;
    Confetti model_;
    Published<std::vector<ConfettiPiece>>::Subscription watch_;
    QTimer frames_;
};

}  // namespace parlendo
