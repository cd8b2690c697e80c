#include "views/RevealAnimation.h"

#include <QSignalBlocker>

#include <algorithm>

#include "views/Theme.h"

namespace parlendo {

RevealAnimation::RevealAnimation(QWidget* target)
    : QObject(target), target_(target), maximumHeight_(target->maximumHeight()), shown_(!target->isHidden()) {
    fade_ = new QGraphicsOpacityEffect(target);
    // Drawn through the effect only while it moves: the rest of the time costs nothing.
    fade_->setEnabled(false);
    target->setGraphicsEffect(fade_);
    animation_.setDuration(theme::kStandardDurationMs);
    animation_.setEasingCurve(theme::standardCurve());
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, this,
                     [this](const QVariant& value) { step(value.toDouble()); });
    QObject::connect(&animation_, &QVariantAnimation::finished, this, [this] { finish(); });
}

void RevealAnimation::setShown(bool shown, bool animated) {
    if (shown == shown_) return;
    shown_ = shown;
    const bool running = isRunning();
    const double from = running ? animation_.currentValue().toDouble() : (shown ? 0.0 : 1.0);
    animation_.stop();
    if (!animated || !target_->window()->isVisible()) {
        finish();
        return;
    }
    fade_->setEnabled(true);
    {
        // Setting the ends reports the value at the time where the last run ended, a full height
        // for a moment after a reveal: this run starts where the target is.
        const QSignalBlocker quiet(&animation_);
        animation_.setStartValue(from);
        animation_.setEndValue(shown ? 1.0 : 0.0);
    }
    step(from);
    animation_.start();
}

void RevealAnimation::step(double shown) {
    fade_->setOpacity(shown);
    const int full = std::min(maximumHeight_, target_->sizeHint().height());
    const int height = qRound(full * shown);
    target_->setMaximumHeight(height);
    // Out of the layout until it has a height: shown at none, it would lay the window out and
    // draw it again for nothing to see.
    if (height > 0 && target_->isHidden()) target_->setVisible(true);
}

void RevealAnimation::finish() {
    fade_->setEnabled(false);
    target_->setMaximumHeight(maximumHeight_);
    target_->setVisible(shown_);
}

}  // namespace parlendo
