/*
 * Paints the exposed part of a background from a cache that is redrawn when the size or pixel
 * ratio changes. draw() renders the fill once and keeps either one-colour bands or the picture; an
 * empty band list tells paint() to use the picture.
 */
#include "views/Backdrop.h"

#include <algorithm>
#include <cmath>

namespace parlendo {

void Backdrop::paint(QPainter& painter, const QRect& exposed, QSize size, qreal ratio) {
    if (size != size_ || ratio != ratio_) draw(size, ratio);
    if (bands_.empty()) {
        painter.drawPixmap(exposed, picture_,
                           QRectF(QPointF(exposed.topLeft()) * ratio, QSizeF(exposed.size()) * ratio));
        return;
    }
    // At a whole ratio a band's edges fall between rows of device pixels.
    const qreal bottom = exposed.y() + exposed.height();
    for (std::size_t n = 0; n < bands_.size(); ++n) {
        // Band tops are in device pixels: at ratio 2, top 30 is 15 here.
        const qreal top = std::max<qreal>(bands_[n].top / ratio, exposed.y());
        const qreal end =
            std::min<qreal>(n + 1 < bands_.size() ? bands_[n + 1].top / ratio : size.height(), bottom);
        // Bands outside the exposed part end up with top at or past end.
        if (top < end)
            painter.fillRect(QRectF(exposed.x(), top, exposed.width(), end - top),
                             QColor::fromRgba(bands_[n].color));
    }
}

void Backdrop::draw(QSize size, qreal ratio) {
    size_ = size;
    ratio_ = ratio;
    bands_.clear();
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    QPainter(&picture).fillRect(QRect(QPoint(), size), fill_(QRectF(QPoint(), size)));
    if (ratio == std::round(ratio)) {
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // Only opaque rows qualify: at alpha 255 premultiplied and plain colours are equal.
            const bool oneColour =
                qAlpha(row[0]) == 255 &&
                std::all_of(row, row + image.width(), [&](QRgb pixel) { return pixel == row[0]; });
            if (!oneColour) {
                bands_.clear();
                break;
            }
            // Equal neighbouring rows share a band: colours A, A, B give tops 0 and 2.
            if (bands_.empty() || bands_.back().color != row[0]) bands_.push_back({y, row[0]});
        }
    }
    picture_ = bands_.empty() ? picture : QPixmap();
}

}  // namespace parlendo
