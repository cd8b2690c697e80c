#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "views/model/GaussianBlur.h"
#include "views/model/Waveform.h"

namespace parlendo {

class WaveRaster;

// The animated microphone level. Its timer runs only while it is shown and active, so an idle
// window causes no wake-ups.
class WaveformWidget final : public QWidget {
  public:
    // Standard deviation of the softening, in points.
    static constexpr double kBlurRadius = 0.3;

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
    // Asks for a new frame: the waves changed.
    void redraw();
    // Asks for a new frame in which the waves only moved, or changed level from levelBefore: only
    // their rows are drawn on the window again.
    void redrawMoving(float levelBefore);
    // Marks the rows from first to last (in points) of the frame for drawing and asks for a paint.
    void markStale(double first, double last);
    void drawWaves(WaveRaster& raster) const;

    Waveform model_;
    float level_ = 0;
    bool active_ = false;
    QTimer timer_;
    // The lines are drawn here, softened, then shown; kept until the waves change, as softening
    // costs more than all the rest of the window's drawing. Its rows from staleFirst_ up to
    // staleLast_ (in pixels) are drawn again at the next paint.
    QImage frame_;
    int staleFirst_ = 0;
    int staleLast_ = 0;
    GaussianBlur blur_{0};
    qreal blurRatio_ = 0;
    // The columns of the lines and of the glow at the widget's width.
    Waveform::Columns lineColumns_{0, Waveform::kLineStep};
    Waveform::Columns glowColumns_{0, Waveform::kGlowStep};
};

}  // namespace parlendo
