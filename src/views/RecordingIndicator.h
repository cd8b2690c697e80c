#pragma once

#include <QPropertyAnimation>
#include <QWidget>

#include <optional>

namespace parlendo {

// A pulsing pink dot with "REC" while recording; takes no space otherwise.
class RecordingIndicator final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal pulse READ pulse WRITE setPulse)
  public:
    explicit RecordingIndicator(QWidget* parent = nullptr);
    void setRecording(bool recording);
    qreal pulse() const { return pulse_; }
    void setPulse(qreal pulse);
    bool isPulsing() const { return animation_.state() == QAbstractAnimation::Running; }
    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    qreal pulse_ = 0;  // 0: small and dim, 1: full
    bool recording_ = false;
    QPropertyAnimation animation_;
    mutable std::optional<QSize> size_;
};

}  // namespace parlendo
