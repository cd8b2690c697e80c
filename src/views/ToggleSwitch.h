#pragma once

#include <QAbstractButton>

namespace parlendo {

// An on/off switch: a rounded track, pink when on, with a white knob.
class ToggleSwitch final : public QAbstractButton {
  public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(38, 22); }

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace parlendo
