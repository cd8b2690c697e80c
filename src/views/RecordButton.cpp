#include "views/RecordButton.h"

#include <QPainter>

#include <cmath>

#include "views/Symbols.h"
#include "views/Theme.h"

namespace parlendo {

RecordButton::RecordButton(QWidget* parent) : QAbstractButton(parent), animation_(this, "scale") {
    // Room for the grown circle and its glow.
    setFixedSize(84, 84);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName("Record");
    // Reached with Tab, not taken by a click: the ring then shows only where the keyboard is.
    setFocusPolicy(Qt::TabFocus);
    animation_.setDuration(theme::kSpringDurationMs);
    animation_.setEasingCurve(theme::springCurve());
}

void RecordButton::setRecording(bool recording) {
    if (recording == recording_) return;
    recording_ = recording;
    animation_.stop();
    animation_.setStartValue(scale_);
    animation_.setEndValue(restingScale());
    animation_.start();
    update();
}

void RecordButton::setScale(qreal scale) {
    scale_ = scale;
    update();
}

qreal RecordButton::restingScale() const {
    return recording_ ? kRecordingScale : 1.0;
}

void RecordButton::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const qreal resting = restingScale();
    if (face_.isNull() || faceRecording_ != recording_ || face_.devicePixelRatio() != ratio) {
        face_ = QPixmap(size() * ratio);
        face_.setDevicePixelRatio(ratio);
        face_.fill(Qt::transparent);
        QPainter painter(&face_);
        drawFace(painter, resting);
        faceRecording_ = recording_;
    }
    QPainter painter(this);
    // While the spring runs, the face at its resting size is drawn scaled: drawing its many
    // circles anew for each of the spring's frames took a millisecond each.
    if (std::abs(scale_ - resting) > 1e-3) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        painter.translate(centre);
        painter.scale(scale_ / resting, scale_ / resting);
        painter.translate(-centre);
    }
    painter.drawPixmap(0, 0, face_);
    if (hasFocus()) {
        const qreal reach = 28 * scale_ + 5;
        theme::drawFocusRing(painter, QRectF(-reach, -reach, 2 * reach, 2 * reach).translated(QRectF(rect()).center()),
                             reach);
    }
}

void RecordButton::drawFace(QPainter& painter, qreal scale) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double radius = 28 * scale;
    // The shadow: soft rings of the accent colour, wider while recording.
    const int glow = recording_ ? 12 : 6;
    const double glowOpacity = recording_ ? 0.4 : 0.2;
    painter.setPen(Qt::NoPen);
    for (int ring = glow; ring > 0; ring -= 2) {
        painter.setBrush(
            theme::withOpacity(theme::pink(), glowOpacity * 0.25 * (1.0 - double(ring) / (glow + 1))));
        painter.drawEllipse(centre + QPointF(0, 2), radius + ring, radius + ring);
    }
    painter.setBrush(recording_ ? theme::raspberry() : theme::pink());
    painter.drawEllipse(centre, radius, radius);
    const QPixmap symbol =
        symbols::pixmap(recording_ ? "stop.fill" : "mic.fill", Qt::white, 22, devicePixelRatioF());
    painter.drawPixmap(QPointF(centre.x() - 11, centre.y() - 11), symbol);
}

}  // namespace parlendo
