/*
 * Animates waves that follow a level, drawing them into a kept image and copying that image to the
 * window. Level changes and timer ticks update the model and mark rows as stale; the next paint
 * redraws just those rows, softens them and clears the mark. Switching between active and idle
 * marks the whole height, because the colours change and the glow comes or goes.
 */
#include "views/WaveformWidget.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "views/Theme.h"
#include "views/model/WaveRaster.h"

namespace parlendo {
namespace {

RasterColor rasterColor(const QColor& color) {
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

}  // namespace

WaveformWidget::WaveformWidget(int height, QWidget* parent) : QWidget(parent) {
    setFixedHeight(height);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(Waveform::kTickMilliseconds);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        model_.advance(active_);
        redrawMoving(level_);
    });
}

void WaveformWidget::setLevel(float level) {
    if (level == level_) return;
    // level_ has to hold the new value before redrawMoving reads it; the old one is passed along
    // so that the rows the waves leave are redrawn too.
    const float before = std::exchange(level_, level);
    model_.pushLevel(level);
    redrawMoving(before);
}

void WaveformWidget::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    updateTimer();
    redraw();
}

void WaveformWidget::redraw() {
    markStale(0, height());
}

void WaveformWidget::redrawMoving(float levelBefore) {
    const auto [topBefore, bottomBefore] = Waveform::movingRows(height(), levelBefore, kBlurRadius);
    const auto [top, bottom] = Waveform::movingRows(height(), level_, kBlurRadius);
    markStale(std::min(top, topBefore), std::max(bottom, bottomBefore));
}

void WaveformWidget::markStale(double first, double last) {
    const qreal ratio = devicePixelRatioF();
    // Rounded outwards so that partly covered pixels are included: at ratio 1.5, rows 10.2 to 20.1
    // become pixels 15 to 31.
    const int firstPixel = static_cast<int>(std::floor(std::max(first, 0.0) * ratio));
    const int lastPixel = static_cast<int>(std::ceil(std::min(last, static_cast<double>(height())) * ratio));
    // Equal ends mean nothing is waiting. The range is then replaced, as merging with 0 to 0 would
    // stretch it to the top; otherwise it grows, since several changes can come before one paint.
    if (staleFirst_ == staleLast_) {
        staleFirst_ = firstPixel;
        staleLast_ = lastPixel;
    } else {
        staleFirst_ = std::min(staleFirst_, firstPixel);
        staleLast_ = std::max(staleLast_, lastPixel);
    }
    const int firstPoint = static_cast<int>(std::floor(std::max(first, 0.0)));
    update(0, firstPoint, width(), static_cast<int>(std::ceil(last)) - firstPoint);
}

void WaveformWidget::showEvent(QShowEvent*) {
    // Qt has already switched isVisible() when it delivers the show and hide events, so
    // updateTimer sees the new state.
    updateTimer();
}
void WaveformWidget::hideEvent(QHideEvent*) {
    updateTimer();
}

void WaveformWidget::updateTimer() {
    if (active_ && isVisible()) {
        // Starting a running timer would begin its interval anew and delay the next tick.
        if (!timer_.isActive()) timer_.start();
    } else {
        timer_.stop();
    }
}

void WaveformWidget::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // The ratio is compared as well as the size, since 200 pixels may be 200 points at ratio 1 or
    // 100 at ratio 2, which need different blurs. A new QImage has undefined contents, so all its
    // rows are marked before the drawing below.
    if (frame_.size() != pixels || blurRatio_ != ratio) {
        frame_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame_.setDevicePixelRatio(ratio);
        blur_ = GaussianBlur(kBlurRadius * ratio);
        blurRatio_ = ratio;
        staleFirst_ = 0;
        staleLast_ = frame_.height();
    }
    // Columns are laid out in points, so they depend on the width alone and outlast a change of
    // ratio.
    if (lineColumns_.width() != width()) {
        lineColumns_ = Waveform::Columns(width(), Waveform::kLineStep);
        glowColumns_ = Waveform::Columns(width(), Waveform::kGlowStep);
    }
    // Repaints for the widgets around it (a status text, a panel growing) show the last frame.
    if (staleFirst_ != staleLast_) {
        // The whole drawing is softened slightly, lines and glow alike.
        drawSoftenedRows(reinterpret_cast<std::uint32_t*>(frame_.bits()), frame_.width(), frame_.height(),
                         static_cast<int>(frame_.bytesPerLine() / 4), ratio, staleFirst_, staleLast_, blur_,
                         [this](WaveRaster& raster) { drawWaves(raster); });
        staleFirst_ = staleLast_ = 0;
    }
    QPainter(this).drawImage(QPointF(0, 0), frame_);
}

void WaveformWidget::drawWaves(WaveRaster& raster) const {
    const double w = width();
    const double h = height();
    // Indexed by layer, so kLayers must not exceed the three colours here. When idle, the layers
    // share blush and differ in width and opacity.
    const QColor activeColors[] = {theme::pink(), theme::blush(), theme::cream()};
    for (int layer = 0; layer < Waveform::kLayers; ++layer) {
        const QColor base = active_ ? activeColors[layer] : theme::blush();
        raster.strokeLine(Waveform::line(layer, lineColumns_, h, level_, model_.phase()),
                          Waveform::layerWidth(layer),
                          rasterColor(theme::withOpacity(base, Waveform::layerOpacity(layer))));
    }
    if (!active_) return;
    // The glow's crest, closed along the bottom from the right edge.
    Waveform::Points top = Waveform::glowCrest(glowColumns_, h, level_, model_.phase());
    // The glow is filled after the lines and so lies over them.
    top.emplace_back(w, h);
    const WaveRaster::GradientStop stops[] = {
        {0, rasterColor(theme::withOpacity(theme::pink(), 0.15))},
        {0.5, rasterColor(theme::withOpacity(theme::pink(), 0.05))},
        {1, RasterColor{}},
    };
    raster.fillBelow(top, stops);
}

}  // namespace parlendo
