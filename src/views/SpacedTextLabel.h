#pragma once

#include <QLabel>

#include <array>

namespace parlendo {

// A word-wrapped, selectable label that shows a text as typed (spaces and line breaks kept) with
// extra pixels between its lines. It remembers the heights it has worked out: Qt lays a rich text
// out twice for every height asked of it, and the layouts around a live text ask again on each
// step of an animation.
class SpacedTextLabel final : public QLabel {
  public:
    explicit SpacedTextLabel(int lineSpacing, QWidget* parent = nullptr);

    void setSpacedText(const QString& text);
    int heightForWidth(int width) const override;

  private:
    const int lineSpacing_;
    // What the heights were worked out for; any change there forgets them.
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable QMargins measuredMargins_;
    mutable std::array<QPoint, 4> heights_;  // (width, height); a width of -1 is no entry
    mutable std::size_t nextHeight_ = 0;
};

}  // namespace parlendo
