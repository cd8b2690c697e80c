/*
 * Paints a checkable button as a sliding switch, leaving clicks, keys and the checked state to
 * QAbstractButton. Each paint derives everything from the checked and enabled states, so nothing
 * else is stored.
 */
#include "views/ToggleSwitch.h"

#include <QPainter>

#include "views/Theme.h"

namespace parlendo {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = isChecked() ? theme::pink() : QColor(0, 0, 0, 30);
    if (!isEnabled()) fill = theme::withOpacity(fill, 0.5);
    painter.setBrush(fill);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // At 38 by 22 the track is 21 high and the knob 17, starting at x 2.5 when off and 18.5 when
    // on.
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    // The shadow goes first, half a point lower, so the knob covers all but its lower rim.
    painter.setBrush(QColor(0, 0, 0, 25));
    painter.drawEllipse(QRectF(x, track.top() + 2.5, knob, knob));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

}  // namespace parlendo
