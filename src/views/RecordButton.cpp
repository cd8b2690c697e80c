#include "views/RecordButton.h"

#include <QPainter>

#include "views/Symbols.h"
#include "views/Theme.h"

namespace parlendo {

RecordButton::RecordButton(QWidget* parent) : QAbstractButton(parent), animation_(this, "scale") {
    // Room for the grown circle and its glow.
    setFixedSize(84, 84);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName("Record");
    animation_.setDuration(theme::kSpringDurationMs);
    animation_.setEasingCurve(theme::springCurve());
}

void RecordButton::setRecording(bool recording) {
    if (recording == recording_) return;
    recording_ = recording;
    animation_.stop();
    animation_.setStartValue(scale_);
    animation_.setEndValue(recording ? 1.05 : 1.0);
    animation_.start();
    update();
}

void RecordButton::setScale(qreal scale) {
    scale_ = scale;
    update();
}

void RecordButton::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    if (face_.isNull() || faceRecording_ != recording_ || faceScale_ != scale_ || face_.devicePixelRatio() != ratio) {
        face_ = QPixmap(size() * ratio);
        face_.setDevicePixelRatio(ratio);
        face_.fill(Qt::transparent);
        QPainter painter(&face_);
        drawFace(painter);
        faceRecording_ = recording_;
        faceScale_ = scale_;
    }
    QPainter(this).drawPixmap(0, 0, face_);
}

void RecordButton::drawFace(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double radius = 28 * scale_;
    // The shadow: soft rings of the accent colour, wider while recording.
    const int glow = recording_ ? 12 : 6;
    const double glowOpacity = recording_ ? 0.4 : 0.2;
    painter.setPen(Qt::NoPen);
    for (int ring = glow; ring > 0; ring -= 2) {
        painter.setBrush(theme::withOpacity(theme::pink(), glowOpacity * 0.25 * (1.0 - double(ring) / (glow + 1))));
        painter.drawEllipse(centre + QPointF(0, 2), radius + ring, radius + ring);
    }
    painter.setBrush(recording_ ? theme::raspberry() : theme::pink());
    painter.drawEllipse(centre, radius, radius);
    const QPixmap symbol =
        symbols::pixmap(recording_ ? "stop.fill" : "mic.fill", Qt::white, 22, devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - 11, centre.y() - 11), symbol);
}

}  // namespace parlendo
