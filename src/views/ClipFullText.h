#pragma once

#include <QTextEdit>

namespace parlendo {

// The whole text of an expanded clip: shown as typed, never read as markup, selectable, with extra
// pixels between its lines; a word too long for a line breaks where it must, so the card never
// grows wider than the list. The box is as tall as the text, so the text never scrolls inside it:
// the wheel over it scrolls the list.
class ClipFullText final : public QTextEdit {
  public:
    ClipFullText(int lineSpacing, const QFont& font, const QColor& color, QWidget* parent = nullptr);

    void setText(const QString& text);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

  private:
    const int lineSpacing_;
    // The last height worked out and its width: the card asks at the same width again and again.
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};

}  // namespace parlendo
