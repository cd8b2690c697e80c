#pragma once

#include <QColor>
#include <QPixmap>
#include <string_view>

namespace parlendo::symbols {

// The picture of a symbol name the views use ("gear", "doc.on.doc", ...), drawn in color at
// pixelSize, for the device pixel ratio given. Every name the views use has one; an unknown
// name draws a "sparkles" rather than nothing.
QPixmap pixmap(std::string_view name, const QColor& color, int pixelSize, qreal devicePixelRatio = 1.0);
// Whether name has a picture of its own.
bool isKnown(std::string_view name);

}  // namespace parlendo::symbols
