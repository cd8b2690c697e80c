#include "views/RecordingIndicator.h"

#include <QPainter>
#include <QtMath>

#include "views/Theme.h"

namespace parlendo {

namespace {

// The label's font: bold, monospaced, 9.
QFont labelFont() {
    QFont font = theme::systemFont(9, QFont::Bold);
    font.setFamily("DejaVu Sans Mono");
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace

RecordingIndicator::RecordingIndicator(QWidget* parent) : QWidget(parent), animation_(this, "pulse") {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // 0.8 s out and 0.8 s back, ease-in-out, forever.
    animation_.setDuration(1600);
    animation_.setKeyValueAt(0, 0.0);
    animation_.setKeyValueAt(0.5, 1.0);
    animation_.setKeyValueAt(1, 0.0);
    animation_.setEasingCurve(QEasingCurve::InOutSine);
    animation_.setLoopCount(-1);
    setVisible(false);
}

QSize RecordingIndicator::sizeHint() const {
    // Loading the label's font takes milliseconds: asked only once the indicator shows, as a
    // layout skips a hidden widget.
    if (!size_)
        size_ = QSize(qCeil(7 * 1.3) + 5 + QFontMetrics(labelFont()).horizontalAdvance("REC") + 1, 14);
    return *size_;
}

void RecordingIndicator::setRecording(bool recording) {
    recording_ = recording;
    setVisible(recording);
}

void RecordingIndicator::setPulse(qreal pulse) {
    pulse_ = pulse;
    update();
}

void RecordingIndicator::showEvent(QShowEvent*) { animation_.start(); }

void RecordingIndicator::hideEvent(QHideEvent*) {
    animation_.stop();
    pulse_ = 0;
}

void RecordingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = 0.8 + 0.5 * pulse_;
    const double radius = 3.5 * scale;
    const QPointF centre(7 * 1.3 / 2, height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::withOpacity(theme::pink(), 0.5 + 0.5 * pulse_));
    painter.drawEllipse(centre, radius, radius);
    painter.setFont(labelFont());
    painter.setPen(theme::pink());
    painter.drawText(QRectF(7 * 1.3 + 5, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, "REC");
}

}  // namespace parlendo
