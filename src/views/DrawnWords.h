#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRgb>
#include <QStaticText>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "views/ShapedWords.h"

namespace parlendo {

// Draws lines of shaped words, each word from a picture of it drawn once per colour and quarter of a
// pixel where it starts: blending a word's picture into the window costs a fraction of blending its
// glyphs one by one, which took most of the time of drawing a list of clips. Its glyphs land within
// an eighth of a pixel of where they would be drawn one by one, right there for a word that starts on
// a whole or quarter pixel. Where pictures cannot stand for the glyphs (a painter that scales, text
// drawn for the subpixels of a screen), the glyphs are drawn. Short prepared texts are drawn the same
// way, each from a picture of the whole text.
class DrawnWords {
  public:
    // The line's words in the painter's pen colour, the line's top left at origin.
    void drawLine(QPainter& painter, const PlacedWords& line, QPointF origin);
    // As QPainter::drawStaticText: text prepared in the painter's font, in its pen colour.
    void drawText(QPainter& painter, const QStaticText& text, QPointF origin);

  private:
    static constexpr int kPhases = 4;

    struct Picture {
        int phase = 0;
        QRgb color = 0;
        QImage image;   // empty for a word without ink
        QPoint offset;  // of its top left from where it is drawn: the pixel where a word starts, on its
                        // line's top
    };
    struct Pictured {
        std::shared_ptr<const ShapedWords::Word> word;  // kept while its pictures are
        std::vector<Picture> pictures;
    };

    const Picture& picture(const std::shared_ptr<const ShapedWords::Word>& word, int phase, QRgb color);
    Picture draw(const ShapedWords::Word& word, int phase, QRgb color);
    // A picture of size, drawn on the canvas by drawing in color.
    QImage paint(QSize size, QRgb color, const std::function<void(QPainter&)>& drawing);
    // Whether pictures can stand for what the painter draws at origin: the painter moves by whole pixels,
    // origin's y is on a whole pixel (and its x, when wholeX), and glyphs are drawn in grey levels,
    // which a picture with an alpha channel holds.
    bool picturesServe(QPainter& painter, QPointF origin, bool wholeX);
    // Sets all pictures aside once they hold too much, before one is looked up.
    void keepWithinBudget();

    std::unordered_map<const ShapedWords::Word*, Pictured> pictured_;
    // Of prepared texts, in one font: the lines under the previews say the same few things card after card.
    QFont textFont_;
    std::unordered_map<QString, std::vector<Picture>> texts_;
    std::size_t bytes_ = 0;
    std::optional<bool> grayscale_;
    // Where each picture is drawn before it is copied out, by a painter that stays on it: setting one
    // up for each word cost as much as drawing the word.
    QImage canvas_;
    std::optional<QPainter> onCanvas_;
};

}  // namespace parlendo
