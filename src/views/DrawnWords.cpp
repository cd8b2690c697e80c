#include "views/DrawnWords.h"

#include <QGlyphRun>
#include <QRectF>

#include <cmath>

namespace parlendo {
namespace {

// A few thousand words' pictures; past it they are drawn again as needed.
constexpr std::size_t kPictureBytes = 4 << 20;
// Room for most words at once.
constexpr QSize kCanvas(256, 64);

QGlyphRun runOf(const ShapedWords::Glyphs& glyphs, QPointF shift) {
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
    // Pictures are blended pixel for pixel: only under a painter that moves by whole pixels.
    const QTransform device = painter.deviceTransform();
    const bool wholePixels = device.type() <= QTransform::TxTranslate &&
                             device.dx() == std::floor(device.dx()) &&
                             device.dy() == std::floor(device.dy()) && origin.y() == std::floor(origin.y());
    if (!wholePixels || !grayscale(*line.front().word)) {
        for (const QGlyphRun& run : glyphRunsOf(line)) painter.drawGlyphRun(origin, run);
        return;
    }
    const QRgb color = painter.pen().color().rgba();
    for (const PlacedWord& placed : line) {
        // Where the word starts on the device, and in which quarter of that pixel.
        const qreal x = origin.x() + placed.x + device.dx();
        const qreal pixel = std::floor(x);
        const int phase = std::min(kPhases - 1, static_cast<int>((x - pixel) * kPhases));
        const Picture& drawn = picture(placed.word, phase, color);
        if (drawn.image.isNull()) continue;
        painter.drawImage(QPoint(static_cast<int>(pixel - device.dx()) + drawn.offset.x(),
                                 static_cast<int>(origin.y()) + drawn.offset.y()),
                          drawn.image);
    }
}

const DrawnWords::Picture& DrawnWords::picture(const std::shared_ptr<const ShapedWords::Word>& word,
                                               int phase, QRgb color) {
    auto found = pictured_.find(word.get());
    if (found != pictured_.end()) {
        for (const Picture& known : found->second.pictures) {
            if (known.phase == phase && known.color == color) return known;
        }
    }
    if (bytes_ > kPictureBytes) {
        pictured_.clear();
        bytes_ = 0;
        found = pictured_.end();
    }
    if (found == pictured_.end()) found = pictured_.emplace(word.get(), Pictured{word, {}}).first;
    Picture& made = found->second.pictures.emplace_back(draw(*word, phase, color));
    bytes_ += static_cast<std::size_t>(made.image.sizeInBytes()) + sizeof(Picture);
    return made;
}

DrawnWords::Picture DrawnWords::draw(const ShapedWords::Word& word, int phase, QRgb color) {
    // In the middle of its quarter, so that no glyph lands more than an eighth of a pixel away.
    const QPointF start((phase + 0.5) / kPhases, 0);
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
    picture.offset = topLeft;
    const QSize size(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y());
    if (canvas_.width() < size.width() || canvas_.height() < size.height()) {
        canvas_ =
            QImage(canvas_.size().expandedTo(size).expandedTo(kCanvas), QImage::Format_ARGB32_Premultiplied);
    }
    QPainter painter(&canvas_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(), size), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QColor::fromRgba(color));
    for (const ShapedWords::Glyphs& glyphs : word.runs)
        painter.drawGlyphRun(QPointF(), runOf(glyphs, start - topLeft));
    painter.end();
    picture.image = canvas_.copy(QRect(QPoint(), size));
    return picture;
}

bool DrawnWords::grayscale(const ShapedWords::Word& word) {
    if (grayscale_) return *grayscale_;
    if (word.runs.empty()) return false;
    // Black glyphs on white: any pixel whose channels differ was drawn for a screen's subpixels.
    const ShapedWords::Glyphs& glyphs = word.runs.front();
    const QRectF bounds = glyphs.font.boundingRect(glyphs.indexes.value(0));
    QImage probe(static_cast<int>(std::ceil(bounds.width())) + 8,
                 static_cast<int>(std::ceil(bounds.height())) + 8, QImage::Format_RGB32);
    probe.fill(Qt::white);
    {
        QPainter painter(&probe);
        painter.setPen(Qt::black);
        ShapedWords::Glyphs first{glyphs.font, {glyphs.indexes.value(0)}, {QPointF()}};
        painter.drawGlyphRun(QPointF(4.25 - bounds.left(), 4 - bounds.top()), runOf(first, QPointF()));
    }
    bool grey = true;
    for (int y = 0; y < probe.height() && grey; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(probe.constScanLine(y));
        for (int x = 0; x < probe.width() && grey; ++x)
            grey = qRed(row[x]) == qGreen(row[x]) && qGreen(row[x]) == qBlue(row[x]);
    }
    grayscale_ = grey;
    return grey;
}

}  // namespace parlendo
