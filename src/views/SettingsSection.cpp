/*
 * Supplies the building blocks of the settings sheet: cards, labels, sections, rows and buttons in
 * the theme's fonts and colours. The builders return widgets without a parent, which the caller
 * places in a layout that then owns them. Cards draw their background through paintRaised(), and
 * the button makers only add a font and cursor to the styles that makeBordered() and
 * makeProminent() set.
 */
#include "views/SettingsSection.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "views/PlainTextLabel.h"
#include "views/Theme.h"
#include "views/model/SettingsSheet.h"

namespace parlendo {
namespace {

QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

QLabel* styled(QLabel* label, const QFont& font, const QColor& color) {
    label->setFont(font);
    theme::setTextColor(label, color);
    return label;
}

}  // namespace

// A null content leaves the card empty; otherwise the card takes ownership of it.
SettingsCard::SettingsCard(QWidget* content, QWidget* parent) : QFrame(parent) {
    auto* layout = new QVBoxLayout(this);
    // One more point at the bottom holds the shadow below the card.
    layout->setContentsMargins(16, 16, 16, 17);
    if (content) layout->addWidget(content);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    settings::paintRaised(painter, rect(), 12, 0.04);
}

namespace settings {

// Paints the shadow first, then the cream shape over it, so that only the shadow's lowest edge
// shows. For a rect 50 high, both shapes are 49 high, the cream one from 0 and the shadow from 1.
// The painter keeps the changed hint, pen and brush afterwards.
void paintRaised(QPainter& painter, const QRectF& rect, qreal radius, double shadowOpacity) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF shape = rect.adjusted(0, 0, 0, -1);
    painter.setBrush(theme::withOpacity(Qt::black, shadowOpacity));
    painter.drawRoundedRect(shape.translated(0, 1), radius, radius);
    painter.setBrush(theme::cream());
    painter.drawRoundedRect(shape, radius, radius);
}

QString text(std::string_view utf8) {
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QLabel* label(std::string_view utf8, const QFont& font, const QColor& color) {
    return styled(new PlainTextLabel(text(utf8)), font, color);
}

// Markup in the text is interpreted here, so text to be shown as typed belongs in label().
QLabel* markdownLabel(std::string_view utf8, const QFont& font, const QColor& color) {
    auto* result = new QLabel(text(utf8));
    result->setTextFormat(Qt::MarkdownText);
    result->setWordWrap(true);
    return styled(result, font, color);
}

// The content must not be null, and the section becomes its owner.
QWidget* section(std::string_view title, QWidget* content) {
    auto* result = new QWidget;
    auto* column = new QVBoxLayout(result);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(label(SettingsSheet::sectionHeading(title), theme::bodyFont(), theme::taupe()));
    column->addWidget(content);
    return result;
}

// A null detail leaves the title alone; the title itself is required.
QWidget* titledText(QLabel* title, QLabel* detail) {
    auto* result = new QWidget;
    auto* column = new QVBoxLayout(result);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(title);
    if (detail) column->addWidget(detail);
    return result;
}

// Replaces the button's whole style sheet, so it can alternate with makeProminent() on the same
// button without leftovers.
void makeBordered(QPushButton* button) {
    button->setStyleSheet("QPushButton { background: white; color: " + css(theme::cocoa()) +
                          "; border: 1px solid " + css(theme::withOpacity(theme::cocoa(), 0.2)) +
                          "; border-radius: 6px; padding: 4px 10px; }"
                          "QPushButton:pressed { background: " +
                          css(theme::withOpacity(theme::cocoa(), 0.08)) + "; }");
}

// With no border, the padding is one pixel larger each way than in makeBordered(): 5 and 11
// against 1 + 4 and 1 + 10. A button keeps its metrics when it changes between the two.
void makeProminent(QPushButton* button) {
    button->setStyleSheet("QPushButton { background: " + css(theme::pink()) +
                          "; color: white; border: none; border-radius: 6px; padding: 5px 11px; }"
                          "QPushButton:pressed { background: " +
                          css(theme::raspberry()) +
                          "; }"
                          "QPushButton:disabled { background: " +
                          css(theme::withOpacity(theme::pink(), 0.35)) +
                          "; color: " + css(QColor(255, 255, 255, 200)) + "; }");
}

QPushButton* borderedButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFont(theme::bodyFont());
    button->setCursor(Qt::PointingHandCursor);
    makeBordered(button);
    return button;
}

QPushButton* prominentButton(const QString& title) {
    auto* button = new QPushButton(title);
    button->setFont(theme::bodyFont());
    button->setCursor(Qt::PointingHandCursor);
    makeProminent(button);
    return button;
}

}  // namespace settings
}  // namespace parlendo
