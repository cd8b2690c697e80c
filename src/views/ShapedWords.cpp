#include "views/ShapedWords.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>

namespace parlendo {

namespace {

// More than the vocabulary of a long history of dictations, a megabyte or two; past it they start again.
constexpr std::size_t kWordsKept = 4096;
// At most, shaped together: finding a word's glyphs takes longer the longer the joined text.
constexpr std::size_t kShapedAtOnce = 64;

constexpr char16_t kEllipsis = 0x2026;

// A character a word's own shaping shows as the layout of its whole text would: the letters of scripts
// written left to right and shaped letter by letter, their punctuation, and line breaks.
bool shapedAlone(char16_t c) {
    if (c == u'\n') return true;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD) return false;  // controls, the soft hyphen
    if (c < 0x250) return true;                                          // Latin
    if (c >= 0x370 && c < 0x530) return true;                            // Greek, Cyrillic
    if (c >= 0x1E00 && c < 0x2000) return true;                          // Latin and Greek extended
    if (c >= 0x2010 && c < 0x2028) return true;  // dashes, quotation marks, bullets, the ellipsis
    if (c >= 0x2030 && c < 0x205F) return true;  // per mille, primes and more punctuation
    return c >= 0x20A0 && c <= 0x20C0;           // currency signs
}

// A space that is not a line break.
bool isSpaceInLine(QChar c) {
    return c.isSpace() && c != u'\n';
}

struct Placed {
    qsizetype end = 0;       // of its characters, line break and spaces included
    qsizetype inkedEnd = 0;  // without the spaces, full stops and ellipsis it ends with
    bool showsInk = false;   // more than those
    qreal x = 0;
    qreal inked = 0;
};

// The glyphs of words, merged by font.
class LineGlyphs {
  public:
    void add(const std::vector<ShapedWords::Glyphs>& runs, qreal x) {
        for (const ShapedWords::Glyphs& run : runs) {
            ShapedWords::Glyphs& into = of(run.font);
            into.indexes.append(run.indexes);
            const qsizetype at = into.positions.size();
            into.positions.resize(at + run.positions.size());
            QPointF* placed = into.positions.data() + at;
            for (const QPointF& position : run.positions) *placed++ = QPointF(position.x() + x, position.y());
        }
    }
    QList<QGlyphRun> runs() const {
        QList<QGlyphRun> runs;
        for (const ShapedWords::Glyphs& glyphs : merged_) {
            QGlyphRun run;
            run.setRawFont(glyphs.font);
            run.setGlyphIndexes(glyphs.indexes);
            run.setPositions(glyphs.positions);
            runs.push_back(std::move(run));
        }
        return runs;
    }

  private:
    static constexpr qsizetype kGlyphsOfALine = 128;

    ShapedWords::Glyphs& of(const QRawFont& font) {
        for (ShapedWords::Glyphs& glyphs : merged_) {
            if (glyphs.font == font) return glyphs;
        }
        ShapedWords::Glyphs& glyphs = merged_.emplace_back();
        glyphs.font = font;
        // A line's worth, most of the time.
        glyphs.indexes.reserve(kGlyphsOfALine);
        glyphs.positions.reserve(kGlyphsOfALine);
        return glyphs;
    }

    std::vector<ShapedWords::Glyphs> merged_;
};

// Fills lines word by word, as a text layout does: a word goes on the line while it fits, spaces after
// it aside; a line break in the text ends the line.
class LineFiller {
  public:
    enum class Outcome { Going, Full, TooWide };

    LineFiller(QStringView text, int width, int lineLimit)
        : text_(text), width_(width), lineLimit_(lineLimit) {}

    Outcome place(const ShapedWords::Span& span, qsizetype next,
                  std::shared_ptr<const ShapedWords::Word> word) {
        if (word->width > width_) return Outcome::TooWide;
        if (open_ && !placed_.empty() && x_ + word->width > width_) close();
        if (!open_ && !openAt(span.start)) return Outcome::Full;
        qsizetype inkedEnd = span.end;
        while (inkedEnd > span.start && goesBeforeEllipsis(text_[inkedEnd - 1])) --inkedEnd;
        placed_.push_back({next, inkedEnd, inkedEnd > span.start, x_, word->inked});
        const qreal advance = word->advance;
        words_.push_back({std::move(word), x_});
        x_ += advance;
        if (next > span.end) close();  // the text breaks the line here
        return Outcome::Going;
    }

    // The text ran out: a line break at its end (or no text at all) leaves an empty line.
    Outcome end() {
        if (open_) close();
        if (text_.isEmpty() || text_.back() == u'\n') {
            if (!openAt(text_.size())) return Outcome::Full;
            close();
        }
        return Outcome::Going;
    }

    // The lines, the last one cut short after its last word that leaves room for the ellipsis when the
    // filler was full; nothing when no word does.
    std::optional<WrappedWords> take(Outcome outcome, int ellipsisWidth) {
        if (outcome != Outcome::Full) return std::move(wrapped_);
        ++wrapped_.linesLaid;  // the one that found no room
        const qreal room = width_ - ellipsisWidth;
        const Placed* cut = nullptr;
        bool inked = false;
        for (auto word = lastLine_.rbegin(); word != lastLine_.rend() && cut == nullptr; ++word) {
            if (!word->showsInk) continue;
            inked = true;
            if (word->x + word->inked <= room) cut = &*word;
        }
        if (cut == nullptr && inked) return std::nullopt;
        const qsizetype end = cut ? cut->inkedEnd : lastLineStart_;
        wrapped_.lines.back() =
            text_.sliced(lastLineStart_, end - lastLineStart_).toString() + QChar(kEllipsis);
        wrapped_.cutAt = cut ? cut->x + cut->inked : 0;
        return std::move(wrapped_);
    }

  private:
    bool openAt(qsizetype start) {
        if (lineLimit_ > 0 && wrapped_.linesLaid == lineLimit_) return false;
        open_ = true;
        lineStart_ = start;
        x_ = 0;
        placed_.clear();
        words_.clear();
        return true;
    }

    void close() {
        open_ = false;
        const qsizetype end = placed_.empty() ? lineStart_ : placed_.back().end;
        QString line = text_.sliced(lineStart_, end - lineStart_).toString();
        line.remove(u'\n');
        wrapped_.lines.push_back(std::move(line));
        wrapped_.words.push_back(std::move(words_));
        words_.clear();
        ++wrapped_.linesLaid;
        lastLine_ = std::move(placed_);
        placed_.clear();
        lastLineStart_ = lineStart_;
    }

    QStringView text_;
    int width_;
    int lineLimit_;
    WrappedWords wrapped_;
    bool open_ = false;
    qsizetype lineStart_ = 0;
    qreal x_ = 0;
    std::vector<Placed> placed_;
    PlacedWords words_;
    std::vector<Placed> lastLine_;
    qsizetype lastLineStart_ = 0;
};

}  // namespace

QList<QGlyphRun> glyphRunsOf(const PlacedWords& line) {
    LineGlyphs glyphs;
    for (const PlacedWord& placed : line) glyphs.add(placed.word->runs, placed.x);
    return glyphs.runs();
}

std::vector<std::shared_ptr<const ShapedWords::Word>> ShapedWords::shape(QStringView text,
                                                                         const std::vector<Span>& spans,
                                                                         const QFont& font) {
    use(font);
    if (words_.size() > kWordsKept) words_.clear();
    std::vector<std::shared_ptr<const Word>> shaped(spans.size());
    std::vector<std::size_t> missing;
    for (std::size_t n = 0; n < spans.size(); ++n) {
        const auto found = words_.find(text.sliced(spans[n].start, spans[n].end - spans[n].start));
        if (found == words_.end())
            missing.push_back(n);
        else
            shaped[n] = found->second;
    }
    if (!missing.empty()) shapeTogether(text, spans, missing, shaped);
    return shaped;
}

int ShapedWords::ellipsisWidth(const QFont& font) {
    use(font);
    if (!ellipsisWidth_) ellipsisWidth_ = QFontMetrics(font).horizontalAdvance(QString(QChar(kEllipsis)));
    return *ellipsisWidth_;
}

void ShapedWords::use(const QFont& font) {
    if (font == font_) return;
    words_.clear();
    ellipsisWidth_.reset();
    font_ = font;
}

void ShapedWords::shapeTogether(QStringView text, const std::vector<Span>& spans,
                                const std::vector<std::size_t>& which,
                                std::vector<std::shared_ptr<const Word>>& shaped) {
    // A space after each word that lacks one, so that no word is kerned against the next.
    QString joined;
    std::vector<int> starts;
    for (const std::size_t n : which) {
        const QStringView word = text.sliced(spans[n].start, spans[n].end - spans[n].start);
        starts.push_back(static_cast<int>(joined.size()));
        joined += word;
        if (word.isEmpty() || !word.back().isSpace()) joined += u' ';
    }
    QTextLayout layout(joined, font_);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    const QFontMetricsF metrics(font_);
    for (std::size_t k = 0; k < which.size(); ++k) {
        const Span& span = spans[which[k]];
        const QStringView chars = text.sliced(span.start, span.end - span.start);
        const auto [entry, added] = words_.try_emplace(chars.toString());
        if (added) entry->second = std::make_shared<Word>();
        shaped[which[k]] = entry->second;
        if (!added || chars.isEmpty()) continue;
        Word& word = *entry->second;
        const int start = starts[k];
        const qreal x0 = line.cursorToX(start);
        const auto to = [&](qsizetype length) {
            return line.cursorToX(start + static_cast<int>(length)) - x0;
        };
        qsizetype length = chars.size();
        word.advance = to(length);
        while (length > 0 && chars[length - 1].isSpace()) --length;
        // A last glyph that reaches past its advance takes that room too, as the layout reckons it.
        word.width =
            to(length) + (length > 0 ? std::max<qreal>(0, -metrics.rightBearing(chars[length - 1])) : 0);
        while (length > 0 && goesBeforeEllipsis(chars[length - 1])) --length;
        word.inked = to(length);
        for (const QGlyphRun& run : layout.glyphRuns(start, static_cast<int>(chars.size()))) {
            Glyphs& glyphs = word.runs.emplace_back();
            glyphs.font = run.rawFont();
            glyphs.indexes = run.glyphIndexes();
            glyphs.positions = run.positions();
            for (QPointF& position : glyphs.positions) position.rx() -= x0;
        }
    }
}

std::optional<WrappedWords> wrapWords(const QString& text, const QFont& font, int width, int lineLimit,
                                      ShapedWords& words) {
    // Of a long text, only as much is broken into lines as the lines shown and one more take, reckoned
    // by the font's average character, which prose fills more tightly; four times as much while that
    // falls short.
    const qsizetype firstReach =
        (lineLimit + 1) * (width / std::max(1, QFontMetrics(font).averageCharWidth()) + 1);
    for (qsizetype reach = lineLimit > 0 ? std::min(text.size(), firstReach) : text.size();;
         reach = std::min(text.size(), reach * 4)) {
        const QStringView start = QStringView(text).first(reach);
        // Spaces one at a time: where a run of them reaches past the line's end, a layout may break
        // inside it.
        const auto handled = [&] {
            for (qsizetype n = 0; n < reach; ++n) {
                if (!shapedAlone(start[n].unicode()) ||
                    (n > 0 && isSpaceInLine(start[n]) && isSpaceInLine(start[n - 1])))
                    return false;
            }
            return true;
        };
        if (!handled()) return std::nullopt;
        // The spans between the chances to break: those of the line breaking rules, and after any run of
        // spaces, as a text layout breaks there too. Past the reach, the last would end where the reach
        // does, not where the text may break.
        std::vector<qsizetype> breaks;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Line, start.data(), reach);
        for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary())
            breaks.push_back(next);
        for (qsizetype n = 1; n < reach; ++n) {
            if (isBreakingSpace(start[n - 1]) && !start[n].isSpace()) breaks.push_back(n);
        }
        std::sort(breaks.begin(), breaks.end());
        breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
        if (reach < text.size() && !breaks.empty() && breaks.back() == reach) breaks.pop_back();
        std::vector<ShapedWords::Span> spans;
        qsizetype from = 0;
        for (const qsizetype next : breaks) {
            spans.push_back({from, text[next - 1] == u'\n' ? next - 1 : next});
            from = next;
        }
        LineFiller filler(text, width, lineLimit);
        LineFiller::Outcome outcome = LineFiller::Outcome::Going;
        for (std::size_t first = 0; first < spans.size() && outcome == LineFiller::Outcome::Going;
             first += kShapedAtOnce) {
            const std::vector<ShapedWords::Span> some(
                spans.begin() + static_cast<std::ptrdiff_t>(first),
                spans.begin() + static_cast<std::ptrdiff_t>(std::min(spans.size(), first + kShapedAtOnce)));
            std::vector<std::shared_ptr<const ShapedWords::Word>> shaped = words.shape(text, some, font);
            for (std::size_t n = 0; n < some.size() && outcome == LineFiller::Outcome::Going; ++n)
                outcome = filler.place(some[n], breaks[first + n], std::move(shaped[n]));
        }
        if (outcome == LineFiller::Outcome::TooWide) return std::nullopt;
        if (outcome == LineFiller::Outcome::Going) {
            if (reach < text.size()) continue;
            outcome = filler.end();
        }
        return filler.take(outcome, words.ellipsisWidth(font));
    }
}

}  // namespace parlendo
