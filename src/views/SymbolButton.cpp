/*
 * Makes flat tool buttons from named symbols; setButtonSymbol can later swap the symbol on the
 * same button.
 */
#include "views/SymbolButton.h"

#include "views/FocusRing.h"
#include "views/Symbols.h"

namespace parlendo {

QToolButton* makeSymbolButton(const std::string& symbol, const QColor& color, int symbolSize, const QString& text) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    FocusRing::attach(button, 6);
    if (!text.isEmpty()) {
        button->setText(text);
        // A tool button shows only its icon by default, so the text needs this style to appear.
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    setButtonSymbol(button, symbol, color, symbolSize);
    return button;
}

void setButtonSymbol(QToolButton* button, const std::string& symbol, const QColor& color, int symbolSize) {
    // Rendered at ratio 2.0: a size of 14 gives 28 pixels a side, shown at 14.
    button->setIcon(QIcon(symbols::pixmap(symbol, color, symbolSize, 2.0)));
    button->setIconSize(QSize(symbolSize, symbolSize));
    button->setProperty("symbol", QString::fromStdString(symbol));
}

}  // namespace parlendo
