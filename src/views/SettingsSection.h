#pragma once

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QString>

#include <string_view>

namespace parlendo {

// A card of the settings sheet: a cream rounded rectangle with a faint shadow, padded 16.
class SettingsCard final : public QFrame {
  public:
    explicit SettingsCard(QWidget* content = nullptr, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

namespace settings {

// A cream rounded rectangle over its shadow of black at shadowOpacity, one point lower; the
// shape leaves the bottom point of rect for the shadow.
void paintRaised(QPainter& painter, const QRectF& rect, qreal radius, double shadowOpacity);

QString text(std::string_view utf8);
// A wrapped label that shows its text as written, markup and long words included.
QLabel* label(std::string_view utf8, const QFont& font, const QColor& color);
// A wrapped label for a text of the program's own written in Markdown.
QLabel* markdownLabel(std::string_view utf8, const QFont& font, const QColor& color);
// A section: its title upper-cased over the content, 12 apart.
QWidget* section(std::string_view title, QWidget* content);
// A title over a description, 2 apart, as the rows of the cards show them.
QWidget* titledText(QLabel* title, QLabel* detail);

// The toolkit's bordered button, and the prominent one filled with the accent pink.
QPushButton* borderedButton(const QString& title);
QPushButton* prominentButton(const QString& title);
void makeBordered(QPushButton* button);
void makeProminent(QPushButton* button);

}  // namespace settings
}  // namespace parlendo
