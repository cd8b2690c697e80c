#pragma once

#include <QAbstractButton>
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
    bool recording_ = false;
    qreal scale_ = 1.0;
    QPropertyAnimation animation_;
};

}  // namespace parlendo
