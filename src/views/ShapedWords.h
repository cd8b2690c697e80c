#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace parlendo {

// The glyphs of the words of texts in one font, each word shaped once and then reused: dictated texts
// repeat their words, and shaping a font as rich in features as the body font costs more than laying
// out and drawing all the rest of a clip card. A word is what lies between two chances to break a line,
// with the spaces after it, as a line breaker sees it; its glyphs are those it has in the text, but for
// the kerning across the spaces that separate it from the next, which is next to nothing.
class ShapedWords {
  public:
    // Glyphs of one font.
    struct Glyphs {
        QRawFont font;
        QList<quint32> indexes;
        QList<QPointF> positions;
    };
    struct Word {
        // One per font its characters take, placed from x 0 with the baseline at the font's ascent.
        std::vector<Glyphs> runs;
        qreal advance = 0;  // to where the next word starts
        qreal width = 0;    // without the spaces after it, with any ink past its last glyph's advance
        qreal inked = 0;    // also without the full stops or the ellipsis it ends with
    };
    struct Span {
        qsizetype start = 0;
        qsizetype end = 0;  // of its characters, before the line break that ends it if any
    };

    // The words of text at the spans, shaped in font; those met before are taken as they were.
    std::vector<std::shared_ptr<const Word>> shape(QStringView text, const std::vector<Span>& spans,
                                                   const QFont& font);
    // How wide an ellipsis is in font, in whole pixels as the font's metrics give it.
    int ellipsisWidth(const QFont& font);

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(QStringView word) const { return qHash(word); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };
    // Starts again for another font.
    void use(const QFont& font);
    // The words shaped at once, joined into one text.
    void shapeTogether(QStringView text, const std::vector<Span>& spans,
                       const std::vector<std::size_t>& which,
                       std::vector<std::shared_ptr<const Word>>& shaped);

    QFont font_;
    std::optional<int> ellipsisWidth_;
    // Shared with the lines that show them, which outlive a fresh start of the cache.
    std::unordered_map<QString, std::shared_ptr<Word>, Hash, Equal> words_;
};

// A space after which a text layout may break a line, whatever comes next: not a line break, not a
// space that keeps its neighbours together.
inline bool isBreakingSpace(QChar c) {
    return c.isSpace() && c != u'\n' && c != QChar::LineSeparator && c.decompositionTag() != QChar::NoBreak;
}

// What a line cut short drops before its ellipsis: spaces and line breaks, and full stops or an
// ellipsis, which would run into its dots.
inline bool goesBeforeEllipsis(QChar c) {
    return c.isSpace() || c == u'.' || c == QChar(0x2026);
}

// A word where a line shows it, from the line's start.
struct PlacedWord {
    std::shared_ptr<const ShapedWords::Word> word;
    qreal x = 0;
};
using PlacedWords = std::vector<PlacedWord>;

// The glyphs of a line's words, merged by font, so that the line is drawn in a run or two.
QList<QGlyphRun> glyphRunsOf(const PlacedWords& line);

// A text's lines at a width, each drawn from the shaped words it holds.
struct WrappedWords {
    QStringList lines;               // as shown: the last cut short with an ellipsis when the text goes on
    std::vector<PlacedWords> words;  // of each shown line
    int linesLaid = 0;               // the shown ones, and one more when the text goes on
    std::optional<qreal> cutAt;      // where the last line stops for its ellipsis
};

// The lines of a left-aligned text at most width wide (lineLimit 0: every line), broken where a text
// layout breaks them: nothing when the text needs all that a layout does (a script written right to left
// or shaped across words, tabs or other controls, a word wider than the line).
std::optional<WrappedWords> wrapWords(const QString& text, const QFont& font, int width, int lineLimit,
                                      ShapedWords& words);

}  // namespace parlendo
