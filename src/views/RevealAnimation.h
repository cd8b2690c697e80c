#pragma once

#include <QGraphicsOpacityEffect>
#include <QVariantAnimation>
#include <QWidget>

namespace parlendo {

// Brings a widget in and out of its layout with the style's standard animation: it fades while
// its height opens from the top or closes back up. Reversing midway turns back from where it is.
// An opening widget joins the layout at the first frame that gives it a height.
class RevealAnimation final : public QObject {
  public:
    explicit RevealAnimation(QWidget* target);
    // Shows or hides the target; animated only when asked and the target's window is on screen.
    void setShown(bool shown, bool animated = true);
    bool isShown() const { return shown_; }
    bool isRunning() const { return animation_.state() == QAbstractAnimation::Running; }

  private:
    void step(double shown);
    void finish();

    QWidget* target_;
    // The target's own limit, kept while the animation moves the height below it.
    int maximumHeight_;
    bool shown_;
    QGraphicsOpacityEffect* fade_;
    QVariantAnimation animation_;
};

}  // namespace parlendo
