#pragma once

#include <QToolButton>

#include <string>

namespace parlendo {

// A flat button showing a symbol (and optionally a text) in a colour of the style.
QToolButton* makeSymbolButton(const std::string& symbol, const QColor& color, int symbolSize,
                              const QString& text = QString());
void setButtonSymbol(QToolButton* button, const std::string& symbol, const QColor& color, int symbolSize);

}  // namespace parlendo
