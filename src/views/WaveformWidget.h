#pragma once

#include <QTimer>
#include <QWidget>

#include "views/model/Waveform.h"

namespace parlendo {

// The animated microphone level. Its timer runs only while it is shown and active, so an idle
// window causes no wake-ups.
class WaveformWidget final : public QWidget {
  public:
    explicit WaveformWidget(int height, QWidget* parent = nullptr);
    void setLevel(float level);
    void setActive(bool active);
    const Waveform& model() const { return model_; }
    bool isAnimating() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    void updateTimer();

    Waveform model_;
    float level_ = 0;
    bool active_ = false;
    QTimer timer_;
};

}  // namespace parlendo
