/*
 * Supplies the views with a shared palette, fonts, gradients and easing curves, and with helpers
 * that put those colours on widgets. Hex texts go through colorFromHexText and fades through
 * withOpacity, so the scroll bar, the focus ring and the accent gradient draw on the same palette
 * functions. Font families and palette colours are worked out on first use and kept in
 * function-local statics for the rest of the run.
 */
#include "views/Theme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QScrollBar>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "views/model/HexColor.h"

namespace parlendo::theme {
namespace {

// First installed family of the list; the platform's default sans otherwise.
QString firstInstalled(const QStringList& families) {
    // Families are tried in list order, so the earlier name wins when several are installed; the
    // name has to match exactly.
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families) {
        if (installed.contains(family)) return family;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

const QString& defaultFamily() {
    // Looked up once, on the first call. A font registered with the application later is not
    // noticed, so such fonts have to be added before the first one is asked for. The two functions
    // below work the same way.
    static const QString family = firstInstalled({"Inter", "Noto Sans", "DejaVu Sans"});
    return family;
}
const QString& roundedFamily() {
    static const QString family = firstInstalled({"Comfortaa", "Inter", "DejaVu Sans"});
    return family;
}
const QString& wordmarkFamily() {
    static const QString family = firstInstalled({"EB Garamond", "DejaVu Serif"});
    return family;
}

QFont make(const QString& family, int pixelSize, QFont::Weight weight) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A spring of response 0.5 s and damping fraction 0.7, as a position over normalised time.
qreal dampedSpring(qreal progress) {
    constexpr double kDamping = 0.7;
    const double omega = 2 * M_PI / 0.5;
    const double t = progress * kSpringDurationMs / 1000.0;
    const double decay = std::exp(-kDamping * omega * t);
    // Real and above zero only while the damping stays below 1; the next expression divides by it.
    const double damped = omega * std::sqrt(1 - kDamping * kDamping);
    // The step response of a spring that starts at rest: 0 at the start, about 0.98 halfway, and a
    // peak near 1.046 at progress 0.7. Whatever is animated has to cope with values above 1.
    const double value =
        1 - decay * (std::cos(damped * t) + kDamping * omega / damped * std::sin(damped * t));
    // At 500 ms the formula still gives about 1.01, so the end is pinned to exactly 1 and the
    // animation stops on its target.
    return progress >= 1.0 ? 1.0 : value;
}

}  // namespace

QColor colorFromHexText(const char* hex) {
    const Rgba rgba = colorFromHex(hex);
    return QColor(rgba.red, rgba.green, rgba.blue, rgba.alpha);
}

QColor withOpacity(QColor color, double opacity) {
    // Multiplies the alpha already there instead of replacing it: a colour at 0.5 given opacity
    // 0.5 ends at 0.25.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

void setTextColor(QWidget* widget, const QColor& color) {
    // Starts from the widget's own palette, so its other roles keep their colours. Labels read
    // WindowText, buttons ButtonText and text fields Text; setting a role without a colour group
    // covers the disabled and inactive states too.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void setStyleSheetTextColor(QWidget* widget, const QColor& color) {
    // HexArgb writes #AARRGGBB, so the alpha survives. The text becomes the widget's whole sheet
    // and replaces rules set on it earlier.
    const QString sheet = "color: " + color.name(QColor::HexArgb);
    if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

void styleScrollBar(QScrollBar* bar) {
    const QString handle = withOpacity(taupe(), 0.35).name(QColor::HexArgb);
    const QString held = withOpacity(taupe(), 0.6).name(QColor::HexArgb);
    bar->setStyleSheet("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px 2px 2px 0; }"
                       "QScrollBar::handle:vertical { background: " + handle +
                       "; border-radius: 4px; min-height: 32px; }"
                       "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed { background: " +
                       held + "; }"
                       "QScrollBar::handle:vertical:disabled { background: transparent; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; border: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }");
    // With nothing to scroll the handle goes; the bar keeps its place, so nothing beside it moves
    // when it is needed again.
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar](int min, int max) { bar->setEnabled(max > min); });
    // rangeChanged reports only later changes, so the starting state is set here. A range of 0 to
    // 0 disables the bar, and the sheet's disabled rule then makes the handle transparent.
    bar->setEnabled(bar->maximum() > bar->minimum());
}

// Each palette function parses its text on the first call and hands out copies, so a caller may
// alter its colour without changing the palette.
QColor cream() { static const QColor c = colorFromHexText("FFFCFA"); return c; }
QColor blush() { static const QColor c = colorFromHexText("E5B4A5"); return c; }
QColor cocoa() { static const QColor c = colorFromHexText("3D3232"); return c; }
QColor taupe() { static const QColor c = colorFromHexText("9E7B6F"); return c; }
QColor pink() { static const QColor c = colorFromHexText("FF1493"); return c; }
QColor rose() { static const QColor c = colorFromHexText("E8A0A0"); return c; }
QColor raspberry() { static const QColor c = colorFromHexText("D4145A"); return c; }
QColor coral() { static const QColor c = colorFromHexText("FF3366"); return c; }
QColor lavender() { static const QColor c = colorFromHexText("E6E0F0"); return c; }
QColor gold() { static const QColor c = colorFromHexText("D4A574"); return c; }

QColor color(ThemeColor name) {
    // There is no default case, so a compiler can warn when an enumerator is missing here; the
    // return after the switch serves a value outside the enum.
    switch (name) {
        case ThemeColor::cream: return cream();
        case ThemeColor::blush: return blush();
        case ThemeColor::cocoa: return cocoa();
        case ThemeColor::taupe: return taupe();
        case ThemeColor::pink: return pink();
        case ThemeColor::rose: return rose();
        case ThemeColor::raspberry: return raspberry();
        case ThemeColor::systemRed: return QColor(255, 59, 48);
    }
    return cocoa();
}

void drawFocusRing(QPainter& painter, const QRectF& outline, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(pink(), 0.85), 2));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so an inset of 1 puts the outer edge of the 2 wide ring
    // exactly on outline. The corner shrinks by the same inset and is held between 0 and half the
    // height.
    const QRectF ring = outline.adjusted(1, 1, -1, -1);
    const qreal corner = std::max<qreal>(0, std::min(radius - 1, ring.height() / 2));
    painter.drawRoundedRect(ring, corner, corner);
    // A white line inside it sets it off from a control filled with the accent itself.
    painter.setPen(QPen(withOpacity(Qt::white, 0.9), 1));
    // This line is 1 wide, so an inset of 2.5 makes it cover 2 to 3 from the edge, right against
    // the ring's 0 to 2. A radius of 8 gives corners of 7 and 5.5.
    const QRectF inner = outline.adjusted(2.5, 2.5, -2.5, -2.5);
    const qreal innerCorner = std::max<qreal>(0, std::min(radius - 2.5, inner.height() / 2));
    painter.drawRoundedRect(inner, innerCorner, innerCorner);
    painter.restore();
}

QLinearGradient backgroundGradient(const QRectF& rect) {
    // The ends share one x, so the colour changes only with height. They are in rect's
    // coordinates, and the painter has to fill in the same ones.
    QLinearGradient gradient(rect.center().x(), rect.top(), rect.center().x(), rect.bottom());
    gradient.setColorAt(0, colorFromHexText("FFFCFA"));
    gradient.setColorAt(0.5, colorFromHexText("FFF5F3"));
    gradient.setColorAt(1, colorFromHexText("FFE8E4"));
    return gradient;
}

QLinearGradient accentGradient(const QRectF& rect) {
    QLinearGradient gradient(rect.left(), rect.center().y(), rect.right(), rect.center().y());
    gradient.setColorAt(0, colorFromHexText("FF1493"));
    gradient.setColorAt(1, rose());
    return gradient;
}

QFont systemFont(int pixelSize, QFont::Weight weight) { return make(defaultFamily(), pixelSize, weight); }
QFont roundedFont(int pixelSize, QFont::Weight weight) { return make(roundedFamily(), pixelSize, weight); }
QFont captionFont() { return roundedFont(10, QFont::Medium); }
QFont bodyFont() { return systemFont(13, QFont::Medium); }
QFont rowTitleFont() { return systemFont(16, QFont::Normal); }
QFont titleFont() { return roundedFont(21, QFont::DemiBold); }
QFont wordmarkFont(int pixelSize) {
    QFont font = make(wordmarkFamily(), pixelSize, QFont::Normal);
    font.setItalic(true);
    return font;
}

QEasingCurve standardCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The first control point lies on the start and the second is already at full height, so the
    // motion slows towards its end.
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

QEasingCurve springCurve() {
    QEasingCurve curve;
    // The curve holds a plain function, which receives progress but no duration. The spring's
    // timing is true only for an animation that runs kSpringDurationMs.
    curve.setCustomType(dampedSpring);
    return curve;
}

}  // namespace parlendo::theme
