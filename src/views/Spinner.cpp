/*
 * Draws a wheel of spokes whose brightest one moves on at each timer tick. Showing and hiding the
 * widget start and stop the timer; step_ survives, so the wheel resumes where it stopped.
 */
#include "views/Spinner.h"

#include <QPainter>

namespace parlendo {

Spinner::Spinner(const QColor& tint, int diameter, QWidget* parent) : QWidget(parent), tint_(tint) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // One turn a second.
    timer_.setInterval(1000 / kSpokes);
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % kSpokes;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) {
    timer_.start();
}

void Spinner::hideEvent(QHideEvent*) {
    timer_.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = width() / 2.0;
    painter.translate(radius, radius);
    // The pen never gets thinner than 1.5: a radius of 6 would give 1.33.
    QPen pen(tint_, std::max(1.5, radius / 4.5), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The leading spoke is solid; the ones behind it fade.
        const int behind = (step_ - i + kSpokes) % kSpokes;
        QColor color = tint_;
        // Opacity falls evenly from 1.0 at behind 0 to 0.2 at behind 11. With step_ 2, spoke 11 is
        // 3 behind.
        color.setAlphaF(tint_.alphaF() * (1.0 - 0.8 * behind / (kSpokes - 1)));
        pen.setColor(color);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

}  // namespace parlendo
