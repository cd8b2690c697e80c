#include "views/RecordingIndicator.h"

#include <QEasingCurve>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>

#include "views/Theme.h"
#include "views/model/Waveform.h"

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

RecordingIndicator::RecordingIndicator(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    timer_.setInterval(Waveform::kTickMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        pulse_ = pulseAt(clock_.elapsed());
        // Only the dot pulses: the label stays drawn.
        update(dotRect());
    });
    setVisible(false);
}

qreal RecordingIndicator::pulseAt(qint64 elapsed) {
    const qint64 half = kPulseMilliseconds / 2;
    const qint64 into = elapsed % kPulseMilliseconds;
    const qreal rising = static_cast<qreal>(into < half ? into : kPulseMilliseconds - into) / half;
    return QEasingCurve(QEasingCurve::InOutSine).valueForProgress(rising);
}

QSize RecordingIndicator::sizeHint() const {
    // Loading the label's font takes milliseconds: asked only once the indicator shows, as a
    // layout skips a hidden widget.
    if (!size_)
        size_ = QSize(qCeil(kDotSpan) + 5 + QFontMetrics(labelFont()).horizontalAdvance("REC") + 1, 14);
    return *size_;
}

void RecordingIndicator::setRecording(bool recording) {
    recording_ = recording;
    setVisible(recording);
}

void RecordingIndicator::showEvent(QShowEvent*) {
    pulse_ = 0;
    clock_.start();
    timer_.start();
}

void RecordingIndicator::hideEvent(QHideEvent*) {
    timer_.stop();
    pulse_ = 0;
}

QRect RecordingIndicator::dotRect() const {
    return QRect(0, 0, qCeil(kDotSpan), height());
}

void RecordingIndicator::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = 0.8 + 0.5 * pulse_;
    const double radius = 3.5 * scale;
    const QPointF centre(kDotSpan / 2, height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme::withOpacity(theme::pink(), 0.5 + 0.5 * pulse_));
    painter.drawEllipse(centre, radius, radius);
    const QRectF label(kDotSpan + 5, 0, width(), height());
    // Laying the label out costs more than the dot: skipped when only the dot is drawn again.
    if (!event->rect().intersects(label.toAlignedRect())) return;
    painter.setFont(labelFont());
    painter.setPen(theme::pink());
    painter.drawText(label, Qt::AlignVCenter | Qt::AlignLeft, "REC");
}

}  // namespace parlendo
