#pragma once

#include <QPainter>
#include <QPixmap>
#include <QStaticText>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

namespace parlendo {

class DrawnWords;
class PreparedTexts;

// The line under a clip's preview: the symbol and name of its structure, the time since the clip
// and its length in words, between faint dots. One widget that draws its texts as shaped when
// they were set: the list sets one up for each clip that scrolls into view, and a label for each
// part cost more to lay out, show and draw than the rest of the card.
class ClipDetailsLine final : public QWidget {
  public:
    explicit ClipDetailsLine(QWidget* parent = nullptr);

    void setDetails(const QPixmap& symbol, const QString& format, const QString& elapsed,
                    const QString& words);
    void setElapsed(const QString& elapsed);
    // Its texts are laid out there, with those of the lines that share it, and drawn from the pictures
    // kept in drawn when given.
    void shareTexts(std::shared_ptr<PreparedTexts> texts, std::shared_ptr<DrawnWords> drawn = nullptr) {
        texts_ = std::move(texts);
        drawn_ = std::move(drawn);
    }
    QString elapsed() const { return parts_[kElapsed].text(); }
    // Draws the line as the widget does, its top left at, height tall; for what draws it in its place.
    void paintOn(QPainter& painter, QPoint at, int height) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    enum Part { kFormat, kFirstDot, kElapsed, kSecondDot, kWords, kParts };
    void setPart(Part part, const QString& text);
    // After parts changed: the name read out, the size and the drawing follow.
    void changed();
    QSizeF symbolSize() const { return symbol_.deviceIndependentSize(); }

    QPixmap symbol_;
    std::array<QStaticText, kParts> parts_;
    std::shared_ptr<PreparedTexts> texts_;
    std::shared_ptr<DrawnWords> drawn_;
};

}  // namespace parlendo
