#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace parlendo {

// A small busy indicator: twelve spokes fading round a circle. Its timer runs only while it is on
// screen, so a hidden spinner costs nothing.
class Spinner final : public QWidget {
  public:
    Spinner(const QColor& tint, int diameter, QWidget* parent = nullptr);
    bool isSpinning() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    static constexpr int kSpokes = 12;
    QColor tint_;
    QTimer timer_;
    int step_ = 0;
};

}  // namespace parlendo
