#pragma once

#include <QClipboard>
#include <QLabel>
#include <QTextLayout>

#include <array>
#include <memory>

namespace parlendo {

// A label for text that comes from outside the program (a server's message, a clip, the user's
// name): drawn exactly as it is, never read as markup, wrapped at word boundaries and, where a
// single word is wider than the label, within the word. However long its words, it never asks
// for more width than a short word takes, so it never widens the window it sits in.
//
// It keeps QLabel's text, font, colour, alignment, frame and style-sheet box; the text format,
// word wrap and selection are its own.
class PlainTextLabel final : public QLabel {
  public:
    explicit PlainTextLabel(QWidget* parent = nullptr);
    explicit PlainTextLabel(const QString& text, QWidget* parent = nullptr);
    ~PlainTextLabel() override;

    // Extra pixels between lines.
    void setLineSpacing(int pixels);
    // Lets the user select the text with the mouse and copy it.
    void setSelectable(bool selectable);
    // The selected part of the text, line breaks as '\n'.
    QString selection() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // What a line layout depends on besides its width; any change there forgets what was laid out.
    struct Source {
        QString text;
        QFont font;
        Qt::Alignment alignment;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        int spacing = 0;
        bool operator==(const Source&) const = default;
    };
    Source source() const;
    // The room the frame, the style sheet's padding and the margin take around the text.
    QSize insets() const;
    // The text laid out in lines textWidth wide; returns its height.
    int layOut(QTextLayout& layout, int textWidth, QTextOption::WrapMode wrap) const;
    // The width of the widest line when laid out so.
    int widestLine(int textWidth, QTextOption::WrapMode wrap) const;
    int textHeight(int textWidth) const;
    void forgetIfChanged() const;
    // The box the text is laid out in, and the lines as laid out there.
    QRect textArea() const;
    const QTextLayout& lines() const;
    QPointF textOrigin() const;
    // The place in the text nearest a point in the label.
    int positionAt(QPointF point) const;
    void select(int anchor, int cursor);
    void selectAll();
    void copy(QClipboard::Mode mode) const;

    int lineSpacing_ = 0;
    mutable Source measured_;
    // Heights at recent text widths (width, height); a width of -1 is no entry. Layouts ask for
    // the same few widths again and again.
    mutable std::array<QPoint, 4> heights_;
    mutable std::size_t nextHeight_ = 0;
    mutable int widestWord_ = -1;
    mutable int naturalWidth_ = -1;
    // The lines as last drawn, and the width they were drawn at.
    mutable std::unique_ptr<QTextLayout> drawn_;
    mutable int drawnWidth_ = -1;
    bool selectable_ = false;
    // The selection as places in the laid-out text; a new text has none.
    mutable int anchor_ = 0;
    mutable int cursor_ = 0;
};

}  // namespace parlendo
