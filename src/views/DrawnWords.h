#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRgb>

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "views/ShapedWords.h"

namespace parlendo {

// Draws lines of shaped words, each word from a picture of it drawn once per colour and quarter of a
// pixel where it starts: blending a word's picture into the window costs a fraction of blending its
// glyphs one by one, which took most of the time of drawing a list of clips. Its glyphs land within
// an eighth of a pixel of where they would be drawn one by one. Where pictures cannot stand for the
// glyphs (a painter that scales, text drawn for the subpixels of a screen), the glyphs are drawn.
class DrawnWords {
  public:
    // The line's words in the painter's pen colour, the line's top left at origin.
    void drawLine(QPainter& painter, const PlacedWords& line, QPointF origin);

  private:
    static constexpr int kPhases = 4;

    struct Picture {
        int phase = 0;
        QRgb color = 0;
        QImage image;   // empty for a word without ink
        QPoint offset;  // of its top left from the pixel where the word starts, on the line's top
    };
    struct Pictured {
        std::shared_ptr<const ShapedWords::Word> word;  // kept while its pictures are
        std::vector<Picture> pictures;
    };

    const Picture& picture(const std::shared_ptr<const ShapedWords::Word>& word, int phase, QRgb color);
    Picture draw(const ShapedWords::Word& word, int phase, QRgb color);
    // Whether glyphs are drawn in grey levels, which a picture with an alpha channel holds.
    bool grayscale(const ShapedWords::Word& word);

    std::unordered_map<const ShapedWords::Word*, Pictured> pictured_;
    std::size_t bytes_ = 0;
    std::optional<bool> grayscale_;
    // Where each picture is drawn before it is copied out: a painter set up once, not once a word.
    QImage canvas_;
};

}  // namespace parlendo
