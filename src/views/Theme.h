#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QFont>
#include <QLabel>
#include <QLinearGradient>
#include <QScrollBar>
#include <QWidget>

#include "views/model/ThemeColor.h"

class QPainter;

namespace parlendo::theme {

QColor color(ThemeColor name);
QColor colorFromHexText(const char* hex);
// Alpha as an opacity 0...1 over the colour.
QColor withOpacity(QColor color, double opacity);

// Sets the colour a label or button draws its text in, without a style sheet (cheap per widget).
void setTextColor(QWidget* widget, const QColor& color);
// The same through a style sheet, for widgets whose colour follows the state: a new sheet restyles
// the widget, so it is set only when the colour changes.
void setStyleSheetTextColor(QWidget* widget, const QColor& color);
// A slim vertical scroll bar in the program's colours, always in its place beside the content and
// drawn only while there is something to scroll.
void styleScrollBar(QScrollBar* bar);

QColor cream();
QColor blush();
QColor cocoa();
QColor taupe();
QColor pink();
QColor rose();
QColor raspberry();
QColor coral();
QColor lavender();
QColor gold();

// The keyboard's focus: a ring of the accent pink, 2 wide, lined with white, just inside outline,
// whose corners have the given radius.
void drawFocusRing(QPainter& painter, const QRectF& outline, qreal radius);

// Top to bottom over rect: FFFCFA, FFF5F3, FFE8E4.
QLinearGradient backgroundGradient(const QRectF& rect);
// Leading to trailing edge: the accent pink, then rose.
QLinearGradient accentGradient(const QRectF& rect);

// Sizes are pixel sizes, one per point of the layouts.
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont roundedFont(int pixelSize, QFont::Weight weight);
QFont captionFont();   // 10, medium, rounded
QFont bodyFont();      // 13, medium
QFont rowTitleFont();  // 16, regular
QFont titleFont();     // 21, semibold, rounded
QFont wordmarkFont(int pixelSize);

// The ease-out of 0.25 s, and the damped spring of the record button.
constexpr int kStandardDurationMs = 250;
QEasingCurve standardCurve();
constexpr int kSpringDurationMs = 500;
QEasingCurve springCurve();

}  // namespace parlendo::theme
