/*
 * Watches a control's focus and resize events through an event filter and paints a ring over it,
 * from a child widget the control owns and deletes.
 */
#include "views/FocusRing.h"

#include <QEvent>
#include <QPainter>

#include "views/Theme.h"

namespace parlendo {

void FocusRing::attach(QWidget* control, qreal radius) {
    new FocusRing(control, radius);
}

FocusRing::FocusRing(QWidget* control, qreal radius) : QWidget(control), control_(control), radius_(radius) {
    // The ring covers the whole control, so clicks must fall through to it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    control->installEventFilter(this);
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_) {
        switch (event->type()) {
            case QEvent::FocusIn:
                setGeometry(control_->rect());
                // Children the control gained after the ring was made would otherwise cover it.
                raise();
                show();
                break;
            case QEvent::FocusOut:
                hide();
                break;
            case QEvent::Resize:
                setGeometry(control_->rect());
                break;
            default:
                break;
        }
    }
    // The base filter returns false, so the control still handles the event itself.
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    theme::drawFocusRing(painter, rect(), radius_);
}

}  // namespace parlendo
