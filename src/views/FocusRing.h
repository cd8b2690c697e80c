#pragma once

#include <QWidget>

namespace parlendo {

// The theme's focus ring over a control that draws none of its own: a see-through layer on top of
// it, shown only while the control holds the keyboard's focus. Controls that take the focus from
// the keyboard alone (Tab) show it only when the keyboard went there.
class FocusRing final : public QWidget {
  public:
    // radius: that of the control's corners. The ring lives as long as the control.
    static void attach(QWidget* control, qreal radius);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

  private:
    FocusRing(QWidget* control, qreal radius);

    QWidget* control_;
    const qreal radius_;
};

}  // namespace parlendo
