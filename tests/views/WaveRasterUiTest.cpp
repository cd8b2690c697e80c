/*
 * Draws the same waves twice, once with QPainter and once with WaveRaster, and compares the two
 * images pixel by pixel. Both drawings take their points from Waveform and their colours from the
 * constants here, so a difference comes from the drawing alone. The comparison allows a small
 * number of clearly different pixels and a small average difference, at two scales and two phases.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "WidgetApplication.h"
#include "views/model/WaveRaster.h"

namespace parlendo {
namespace {

// The points must not be empty, since the path starts at the first one.
QPainterPath pathThrough(const Waveform::Points& points) {
    QPainterPath path(QPointF(points.front().first, points.front().second));
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i].first, points[i].second);
    return path;
}

// Gives each channel as a fraction from 0 to 1, with the colour not multiplied by alpha: an alpha
// of 102 becomes 0.4.
RasterColor rasterColor(const QColor& color) {
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

const QColor kLayerColors[] = {QColor(255, 45, 120, 102), QColor(250, 200, 210, 77),
                               QColor(255, 245, 225, 51)};
const QColor kGlowTop(255, 45, 120, 38);
const QColor kGlowMiddle(255, 45, 120, 13);

// The record area's waves as Qt draws them: three stroked lines and a glow under a gradient.
QImage drawnByQt(double width, double height, double scale, double phase) {
    // The image has width × scale by height × scale pixels, 592 × 96 for 296 × 48 at scale 2. The
    // device pixel ratio set next lets the painter go on using unscaled coordinates.
    QImage image(QSize(width, height) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int layer = 0; layer < Waveform::kLayers; ++layer) {
        QPen pen(kLayerColors[layer], Waveform::layerWidth(layer));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(pen);
        painter.drawPath(pathThrough(Waveform::line(layer, width, height, 0.8f, phase)));
    }
    // The crest is only the upper edge. Going on through the bottom right and bottom left corners
    // closes it into an area that can be filled.
    QPainterPath glow = pathThrough(Waveform::glowCrest(width, height, 0.8f, phase));
    glow.lineTo(width, height);
    glow.lineTo(0, height);
    glow.closeSubpath();
    // Runs straight down the full height, so a colour depends on the row alone, as it does in
    // fillBelow().
    QLinearGradient gradient(width / 2, 0, width / 2, height);
    gradient.setColorAt(0, kGlowTop);
    gradient.setColorAt(0.5, kGlowMiddle);
    gradient.setColorAt(1, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.fillPath(glow, gradient);
    return image;
}

QImage drawnByHand(double width, double height, double scale, double phase) {
    QImage image(QSize(width, height) * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // WaveRaster counts its stride in pixels, hence bytesPerLine() divided by the 4 bytes of one.
    // It is given the scale directly, so this image needs no device pixel ratio.
    WaveRaster raster(reinterpret_cast<std::uint32_t*>(image.bits()), image.width(), image.height(),
                      static_cast<int>(image.bytesPerLine() / 4), scale);
    // The layers are translucent and drawn over each other, so their order, and the glow coming
    // last, must be the same as in drawnByQt().
    for (int layer = 0; layer < Waveform::kLayers; ++layer) {
        raster.strokeLine(Waveform::line(layer, width, height, 0.8f, phase), Waveform::layerWidth(layer),
                          rasterColor(kLayerColors[layer]));
    }
    Waveform::Points top = Waveform::glowCrest(width, height, 0.8f, phase);
    // Matches the first lineTo() of the Qt glow, giving both areas the same right edge. The other
    // corners aren't needed, as fillBelow() fills down from the line.
    top.emplace_back(width, height);
    const WaveRaster::GradientStop stops[] = {
        {0, rasterColor(kGlowTop)}, {0.5, rasterColor(kGlowMiddle)}, {1, RasterColor{}}};
    raster.fillBelow(top, stops);
    return image;
}

TEST(WaveRasterUiTest, TheWavesMatchQtsOwnDrawingOfTheSameLinesAndGlow) {
    widgetApplication("offscreen");
    for (const double scale : {1.0, 2.0}) {
        for (const double phase : {0.0, 2.7}) {
            const QImage qt = drawnByQt(296, 48, scale, phase);
            const QImage ours = drawnByHand(296, 48, scale, phase);
            ASSERT_EQ(qt.size(), ours.size());
            // The two ways of measuring an edge pixel's coverage differ a little, and Qt's round
            // joins cover a few pixels twice; elsewhere the pictures agree.
            int apart = 0;
            long total = 0;
            for (int y = 0; y < qt.height(); ++y) {
                for (int x = 0; x < qt.width(); ++x) {
                    const QRgb a = qt.pixel(x, y);
                    const QRgb b = ours.pixel(x, y);
                    const int difference =
                        std::max({std::abs(qAlpha(a) - qAlpha(b)), std::abs(qRed(a) - qRed(b)),
                                  std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                    // A pixel counts as apart when its worst channel differs by more than 8 of
                    // 255.
                    apart += difference > 8;
                    total += difference;
                }
            }
            const int pixels = qt.width() * qt.height();
            // Integer division makes the limit 35 of 14208 pixels at scale 1 and 142 of 56832 at
            // scale 2.
            EXPECT_LT(apart, pixels / 400) << scale << " " << phase;
            // The average catches a slight shift over the whole picture, which the count of
            // clearly different pixels would miss.
            EXPECT_LT(static_cast<double>(total) / pixels, 0.5) << scale << " " << phase;
        }
    }
}

}  // namespace
}  // namespace parlendo
