#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace parlendo {

// A pulsing pink dot with "REC" while recording; takes no space otherwise.
class RecordingIndicator final : public QWidget {
  public:
    // 0.8 s out and 0.8 s back.
    static constexpr int kPulseMilliseconds = 1600;

    explicit RecordingIndicator(QWidget* parent = nullptr);
    void setRecording(bool recording);
    // 0: small and dim, 1: full.
    qreal pulse() const { return pulse_; }
    bool isPulsing() const { return timer_.isActive(); }
    QSize sizeHint() const override;
    // The pulse, ease-in-out, elapsed milliseconds into it.
    static qreal pulseAt(qint64 elapsed);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    // The width of the dot at its largest, 1.3 times its diameter of 7.
    static constexpr double kDotSpan = 7 * 1.3;
    // Where the dot is drawn, across the whole height.
    QRect dotRect() const;

    qreal pulse_ = 0;
    bool recording_ = false;
    // A frame at the waveform's rate beside it: every frame repaints the window's background
    // behind the dot, and a smoother pulse would cost that three times as often.
    QTimer timer_;
    QElapsedTimer clock_;
    mutable std::optional<QSize> size_;
};

}  // namespace parlendo
