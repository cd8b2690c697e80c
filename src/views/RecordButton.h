#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPropertyAnimation>

namespace parlendo {

// The round record / stop button; grows a little while recording, with a spring.
class RecordButton final : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(qreal scale READ scale WRITE setScale)
  public:
    explicit RecordButton(QWidget* parent = nullptr);
    void setRecording(bool recording);
    qreal scale() const { return scale_; }
    void setScale(qreal scale);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    static constexpr qreal kRecordingScale = 1.05;

    // Where the spring comes to rest for the current state.
    qreal restingScale() const;
    void drawFace(QPainter& painter, qreal scale) const;

    bool recording_ = false;
    qreal scale_ = 1.0;
    // The drawing at the resting size, and for which state: the main window draws the button
    // again whenever anything around it changes, and its glow is many antialiased circles, each
    // filled by Qt on several threads.
    QPixmap face_;
    bool faceRecording_ = false;
    QPropertyAnimation animation_;
};

}  // namespace parlendo
