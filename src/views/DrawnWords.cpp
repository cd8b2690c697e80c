/*
 * Draws words and short texts from small images painted once and kept, instead of drawing their
 * glyphs on each repaint. drawLine and drawText first ask picturesServe whether an image would
 * look the same as direct drawing, and otherwise draw the glyphs themselves. Images are looked up
 * by word, phase and colour, or by text and colour, and those not found are painted on a shared
 * canvas and copied out of it. The bytes of both kinds count towards one budget, and going past it
 * empties both stores.
 */
#include "views/DrawnWords.h"

#include <QGlyphRun>
#include <QRectF>

#include <algorithm>
#include <cmath>

namespace parlendo {
namespace {

// A few thousand words' pictures; past it they are drawn again as needed.
constexpr std::size_t kPictureBytes = 4 << 20;
// Room for most words at once.
constexpr QSize kCanvas(256, 64);

QGlyphRun runOf(const ShapedWords::Glyphs& glyphs, QPointF shift) {
    // A copy, since the positions belong to the shaped word, which is drawn again with other
    // shifts.
    QList<QPointF> positions = glyphs.positions;
    for (QPointF& position : positions) position += shift;
    QGlyphRun run;
    run.setRawFont(glyphs.font);
    run.setGlyphIndexes(glyphs.indexes);
    run.setPositions(positions);
    return run;
}

}  // namespace

void DrawnWords::drawLine(QPainter& painter, const PlacedWords& line, QPointF origin) {
    if (line.empty()) return;
    // A fraction in x is allowed here, because the phases below take care of it.
    if (!picturesServe(painter, origin, false)) {
        for (const QGlyphRun& run : glyphRunsOf(line)) painter.drawGlyphRun(origin, run);
        return;
    }
    const qreal dx = painter.deviceTransform().dx();
    const QRgb color = painter.pen().color().rgba();
    for (const PlacedWord& placed : line) {
        // Where the word starts on the device, to the nearest quarter of a pixel.
        const qreal quarters = std::round((origin.x() + placed.x + dx) * kPhases);
        const qreal pixel = std::floor(quarters / kPhases);
        // The quarter within the pixel, 0 to 3. A start at 13.3 gives 53 quarters, pixel 13 and
        // phase 1. Taking the floor keeps this in range left of zero too: -0.25 gives -1 quarter,
        // pixel -1 and phase 3.
        const auto phase = static_cast<int>(quarters - pixel * kPhases);
        const Picture& drawn = picture(placed.word, phase, color);
        // A word without ink, such as one of blanks, has no image.
        if (drawn.image.isNull()) continue;
        // The pixel is counted on the device, so dx is taken off again: the painter adds it when
        // it draws.
        painter.drawImage(QPoint(static_cast<int>(pixel - dx) + drawn.offset.x(),
                                 static_cast<int>(origin.y()) + drawn.offset.y()),
                          drawn.image);
    }
}

void DrawnWords::drawText(QPainter& painter, const QStaticText& text, QPointF origin) {
    if (!picturesServe(painter, origin, true)) {
        painter.drawStaticText(origin, text);
        return;
    }
    // The texts are kept by their wording and colour alone, so images in another font have to go.
    // Words need no such check, as their glyphs carry their own font.
    if (painter.font() != textFont_) {
        texts_.clear();
        textFont_ = painter.font();
    }
    // Done before the reference into texts_ is taken, which emptying the store would leave
    // dangling.
    keepWithinBudget();
    const QRgb color = painter.pen().color().rgba();
    std::vector<Picture>& pictures = texts_[text.text()];
    auto drawn = std::find_if(pictures.begin(), pictures.end(),
                              [color](const Picture& known) { return known.color == color; });
    if (drawn == pictures.end()) {
        // Room around it for ink past its advance and its line.
        constexpr int kMargin = 2;
        // A text 41.2 wide gets 42 + 4 = 46 pixels; the offset of -2 kept with the image puts its
        // start back at the origin.
        const QSize size(static_cast<int>(std::ceil(text.size().width())) + 2 * kMargin,
                         static_cast<int>(std::ceil(text.size().height())) + 2 * kMargin);
        const QImage image = paint(size, color, [&](QPainter& on) {
            on.setFont(textFont_);
            on.drawStaticText(QPointF(kMargin, kMargin), text);
        });
        bytes_ += static_cast<std::size_t>(image.sizeInBytes()) + sizeof(Picture);
        drawn = pictures.insert(pictures.end(), Picture{0, color, image, QPoint(-kMargin, -kMargin)});
    }
    painter.drawImage(origin.toPoint() + drawn->offset, drawn->image);
}

bool DrawnWords::picturesServe(QPainter& painter, QPointF origin, bool wholeX) {
    const QTransform device = painter.deviceTransform();
    const auto whole = [](qreal value) { return value == std::floor(value); };
    // An image fits just where its pixels fall on the device's pixels: no scaling or rotation, and
    // whole shifts. Both checks of origin use painter coordinates, which are enough once dx and dy
    // are whole.
    if (device.type() > QTransform::TxTranslate || !whole(device.dx()) || !whole(device.dy()) ||
        !whole(origin.y()) || (wholeX && !whole(origin.x())))
        return false;
    // Tried once, with the font of the first painter that gets this far, and the answer kept.
    // Subpixel glyphs depend on what lies behind them, so they cannot be kept on a transparent
    // image.
    if (!grayscale_) {
        // Black glyphs on white: any pixel whose channels differ was drawn for a screen's subpixels.
        QImage probe(32, 32, QImage::Format_RGB32);
        probe.fill(Qt::white);
        {
            // Its own scope ends the painter before the pixels are read.
            QPainter on(&probe);
            on.setFont(painter.font());
            on.setPen(Qt::black);
            on.drawText(QPointF(4.25, 24), QStringLiteral("ag"));
        }
        bool grey = true;
        for (int y = 0; y < probe.height() && grey; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
            for (int x = 0; x < probe.width() && grey; ++x)
                grey = qRed(row[x]) == qGreen(row[x]) && qGreen(row[x]) == qBlue(row[x]);
        }
        grayscale_ = grey;
    }
    return *grayscale_;
}

void DrawnWords::keepWithinBudget() {
    // Checked before an image is added, so the total can pass the limit by the last one.
    // Everything goes at once, as no record is kept of which images were used lately.
    if (bytes_ <= kPictureBytes) return;
    pictured_.clear();
    texts_.clear();
    bytes_ = 0;
}

// The reference returned holds until the next call, which may empty the store or make the vector
// of pictures move.
const DrawnWords::Picture& DrawnWords::picture(const std::shared_ptr<const ShapedWords::Word>& word,
                                               int phase, QRgb color) {
    keepWithinBudget();
    // Looked up by address: equal words shaped separately have separate images.
    auto found = pictured_.find(word.get());
    if (found != pictured_.end()) {
        for (const Picture& known : found->second.pictures) {
            if (known.phase == phase && known.color == color) return known;
        }
    }
    if (found == pictured_.end()) found = pictured_.emplace(word.get(), Pictured{word, {}}).first;
    Picture& made = found->second.pictures.emplace_back(draw(*word, phase, color));
    // The record itself counts as well, so that words without ink, whose images take no bytes,
    // still use up the budget.
    bytes_ += static_cast<std::size_t>(made.image.sizeInBytes()) + sizeof(Picture);
    return made;
}

DrawnWords::Picture DrawnWords::draw(const ShapedWords::Word& word, int phase, QRgb color) {
    // Phase 1 starts the word a quarter of a pixel to the right, so its edges are smoothed as they
    // would be at that place.
    const QPointF start(static_cast<qreal>(phase) / kPhases, 0);
    QRectF ink;
    for (const ShapedWords::Glyphs& glyphs : word.runs) {
        for (qsizetype n = 0; n < glyphs.indexes.size(); ++n)
            ink |= glyphs.font.boundingRect(glyphs.indexes[n]).translated(glyphs.positions[n] + start);
    }
    Picture picture{phase, color, {}, {}};
    if (ink.isEmpty()) return picture;
    // A pixel more on each side for the antialiasing at the edges.
    const QPoint topLeft(static_cast<int>(std::floor(ink.left())) - 1,
                         static_cast<int>(std::floor(ink.top())) - 1);
    const QPoint bottomRight(static_cast<int>(std::ceil(ink.right())) + 1,
                             static_cast<int>(std::ceil(ink.bottom())) + 1);
    // Relative to the pixel where the word starts and to its baseline. Ink from 0.4 to 20.6 gives
    // a left edge of -1 and a right edge of 22, an image 23 wide drawn one pixel left of the
    // start.
    picture.offset = topLeft;
    picture.image =
        paint(QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()), color, [&](QPainter& on) {
            for (const ShapedWords::Glyphs& glyphs : word.runs)
                on.drawGlyphRun(QPointF(), runOf(glyphs, start - topLeft));
        });
    return picture;
}

QImage DrawnWords::paint(QSize size, QRgb color, const std::function<void(QPainter&)>& drawing) {
    if (canvas_.width() < size.width() || canvas_.height() < size.height()) {
        // The painter has to end before the image it paints on is replaced.
        onCanvas_.reset();
        // Grows in either direction and never shrinks, so that after a few large words it seldom
        // has to be made again.
        canvas_ =
            QImage(canvas_.size().expandedTo(size).expandedTo(kCanvas), QImage::Format_ARGB32_Premultiplied);
    }
    if (!onCanvas_) onCanvas_.emplace(&canvas_);
    QPainter& painter = *onCanvas_;
    // Source mode overwrites what the last drawing left; painting transparent over it in the usual
    // mode would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QColor::fromRgba(color));
    drawing(painter);
    // A copy with its own pixels, as the canvas is painted over by the next drawing.
    return canvas_.copy(QRect(QPoint(), size));
}

}  // namespace parlendo
