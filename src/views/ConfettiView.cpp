/*
 * Draws the confetti pieces of the model over whatever lies beneath, letting the mouse through.
 * Being shown starts a burst sized to the widget and the frame timer; each frame asks for a
 * repaint, and paintEvent works out where the pieces are from the clock instead of moving them
 * step by step. Late or skipped frames therefore do not slow the fall. The view and the model
 * share one clock, so their times agree.
 */
#include "views/ConfettiView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "views/Theme.h"

namespace parlendo {
namespace {

QColor colorOf(ConfettiColor color) {
    switch (color) {
        case ConfettiColor::rose: return theme::rose();
        case ConfettiColor::blush: return theme::blush();
        case ConfettiColor::pink: return theme::pink();
        case ConfettiColor::gold: return theme::gold();
        case ConfettiColor::lavender: return theme::lavender();
        case ConfettiColor::coral: return theme::coral();
    }
    // Reached just by a value outside the enumerators.
    return theme::rose();
}

}  // namespace

ConfettiView::ConfettiView(MainExecutor& main, const Clock& clock, std::mt19937_64 random, QWidget* parent)
    : QWidget(parent), clock_(clock), model_(main, clock, random) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // About 60 frames a second.
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, [this] { nextFrame(); });
    // Repaints when the pieces change, also after the frame timer has stopped.
    watch_ = model_.subscribe([this](const std::vector<ConfettiPiece>&) { update(); });
}

void ConfettiView::showEvent(QShowEvent*) {
    model_.burst(width(), height());
    frames_.start();
}

void ConfettiView::hideEvent(QHideEvent*) {
    frames_.stop();
}

void ConfettiView::nextFrame() {
    update();
    // Landed pieces rest below the bottom edge until the clearing: nothing more to draw.
    const double now = clock_.uptime();
    const auto& pieces = model_.pieces().get();
    // Also true for an empty list, so the timer stops when there are no pieces. The repaint asked
    // for above still shows the last positions.
    if (std::all_of(pieces.begin(), pieces.end(), [now](const ConfettiPiece& p) { return p.hasLandedAt(now); }))
        frames_.stop();
}

void ConfettiView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double now = clock_.uptime();
    for (const ConfettiPiece& piece : model_.pieces().get()) {
        const ConfettiPoint at = piece.positionAt(now);
        painter.save();
        painter.translate(at.x, at.y);
        painter.rotate(piece.rotation);
        painter.scale(piece.scale, piece.scale);
        painter.setBrush(colorOf(piece.color));
        // Centred on the origin, so that the piece turns and scales about its own middle.
        painter.drawRoundedRect(QRectF(-4, -6, 8, 12), 2, 2);
        painter.restore();
    }
}

}  // namespace parlendo
