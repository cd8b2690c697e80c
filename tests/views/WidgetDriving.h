#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace parlendo {

// Lets layouts settle (one level per pass) and runs the deletions that closing widgets left for
// later, which no event loop runs in a test.
inline void settle() {
    for (int pass = 0; pass < 10; ++pass) QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Keys as the user types them, so the field reports an edit.
inline void type(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
    }
}

// Whether the whole of widget is drawn where the user sees it: inside each of its ancestors up to
// its window, the visible part of a scrolling view included.
inline bool inSight(const QWidget* widget) {
    if (!widget->isVisible()) return false;
    for (const QWidget* ancestor = widget->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (!ancestor->rect().contains(QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size()))) return false;
        if (ancestor->isWindow()) break;
    }
    return true;
}

}  // namespace parlendo
