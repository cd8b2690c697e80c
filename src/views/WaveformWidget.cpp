#include "views/WaveformWidget.h"

#include <QPainter>
#include <QPainterPath>

#include "views/Theme.h"

namespace parlendo {
namespace {

QPainterPath pathThrough(const Waveform::Points& points) {
    QPainterPath path(QPointF(points.front().first, points.front().second));
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].first, points[i].second);
    return path;
}

}  // namespace

WaveformWidget::WaveformWidget(int height, QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(Waveform::kTickMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        model_.advance(active_);
        redraw();
    });
}

void WaveformWidget::setLevel(float level) {
    if (level == level_) return;
    level_ = level;
    model_.pushLevel(level);
    redraw();
}

void WaveformWidget::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    updateTimer();
    redraw();
}

void WaveformWidget::redraw() {
    frameCurrent_ = false;
    update();
}

void WaveformWidget::showEvent(QShowEvent*) { updateTimer(); }
void WaveformWidget::hideEvent(QHideEvent*) { updateTimer(); }

void WaveformWidget::updateTimer() {
    if (active_ && isVisible()) {
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
}

void WaveformWidget::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    if (frame_.size() != pixels) {
        frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(ratio);
        frameCurrent_ = false;
    }
    if (blurRatio_ != ratio) {
        blur_ = GaussianBlur(kBlurRadius * ratio);
        blurRatio_ = ratio;
        frameCurrent_ = false;
    }
    // Repaints for the widgets around it (a status text, a panel growing) show the last frame.
    if (!frameCurrent_) drawFrame();
    QPainter(this).drawImage(QPointF(0, 0), frame_);
}

void WaveformWidget::drawFrame() {
    frame_.fill(Qt::transparent);
    {
        QPainter painter(&frame_);
        painter.setRenderHint(QPainter::Antialiasing);
        drawWaves(painter);
    }
    // The whole drawing is softened slightly, lines and glow alike.
    blur_.apply(reinterpret_cast<std::uint32_t*>(frame_.bits()), frame_.width(), frame_.height(),
                static_cast<int>(frame_.bytesPerLine() / 4));
    frameCurrent_ = true;
}

void WaveformWidget::drawWaves(QPainter& painter) const {
    const double w = width();
    const double h = height();
    const QColor activeColors[] = {theme::pink(), theme::blush(), theme::cream()};
    for (int layer = 0; layer < Waveform::kLayers; ++layer) {
        const QColor base = active_ ? activeColors[layer] : theme::blush();
        QPen pen(theme::withOpacity(base, Waveform::layerOpacity(layer)), Waveform::layerWidth(layer));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPath(pathThrough(Waveform::line(layer, w, h, level_, model_.phase())));
    }
    if (!active_) return;
    QPainterPath glow = pathThrough(Waveform::glowCrest(w, h, level_, model_.phase()));
    glow.lineTo(w, h);
    glow.lineTo(0, h);
    glow.closeSubpath();
    QLinearGradient gradient(w / 2, 0, w / 2, h);
    gradient.setColorAt(0, theme::withOpacity(theme::pink(), 0.15));
    gradient.setColorAt(0.5, theme::withOpacity(theme::pink(), 0.05));
    gradient.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.fillPath(glow, gradient);
}

}  // namespace parlendo
