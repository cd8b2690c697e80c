#pragma once

#include <QBrush>
#include <QPainter>
#include <QPixmap>
#include <QRect>
#include <QRgb>
#include <QSize>

#include <functional>
#include <vector>

namespace parlendo {

// A window's background, drawn once for its size and then painted again part by part, as the list
// scrolls over it. A gradient from top to bottom has one colour along each row: it is painted as
// bands of rows of one colour each, which writes the pixels without reading a copy of them. Any
// other background (or a ratio that puts rows between pixels) is copied from a picture of it.
class Backdrop {
  public:
    // The brush that fills a widget's whole rectangle.
    using Fill = std::function<QBrush(const QRectF& rect)>;

    explicit Backdrop(Fill fill) : fill_(std::move(fill)) {}
    // The exposed part of a widget of size, at the painter's device pixel ratio.
    void paint(QPainter& painter, const QRect& exposed, QSize size, qreal ratio);

  private:
    // Rows of device pixels from top to the next band's top, or to the bottom.
    struct Band {
        int top = 0;
        QRgb color = 0;
    };
    void draw(QSize size, qreal ratio);

    Fill fill_;
    QSize size_;
    qreal ratio_ = 0;
    std::vector<Band> bands_;
    QPixmap picture_;  // only while there are no bands
};

}  // namespace parlendo
