/*
 * Lays checkable buttons side by side on a tinted track and lets one be checked at a time. The
 * constructor sets up the track, the empty row and the exclusive group; addSegment() then enters
 * each button in both row and group, under the id the group reports.
 */
#include "views/SegmentedControl.h"

#include <QHBoxLayout>

#include "views/Theme.h"

namespace parlendo {
namespace {

// HexArgb keeps the alpha, which the plain colour name would drop.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

SegmentedControl::SegmentedControl(const QFont& font, int padding, QWidget* parent)
    : QWidget(parent), font_(font), group_(new QButtonGroup(this)) {
    setObjectName("segmentTrack");
    // Without this attribute a QWidget subclass does not paint its style sheet's background.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet("#segmentTrack { background: " + css(theme::withOpacity(theme::rose(), 0.16)) +
                  "; border-radius: 9px; }"
                  "QPushButton { border: none; border-radius: 7px; padding: 5px " + QString::number(padding) +
                  "px; color: " +
                  css(theme::taupe()) + "; background: transparent; }"
                  "QPushButton:checked { background: " + css(theme::cream()) + "; color: " +
                  css(theme::cocoa()) + "; }");
    auto* segments = new QHBoxLayout(this);
    // The margin of 2 is the difference between the corner radii 9 and 7, so the two curves run
    // parallel.
    segments->setContentsMargins(2, 2, 2, 2);
    segments->setSpacing(2);
    group_->setExclusive(true);
}

// The layout takes ownership of the button. It starts unchecked, so the caller picks the first
// choice.
QPushButton* SegmentedControl::addSegment(const QString& title, int id) {
    auto* segment = new QPushButton(title);
    segment->setCheckable(true);
    // Return in a field nearby presses no segment.
    segment->setAutoDefault(false);
    segment->setCursor(Qt::PointingHandCursor);
    segment->setFont(font_);
    group_->addButton(segment, id);
    static_cast<QHBoxLayout*>(layout())->addWidget(segment, 1);
    return segment;
}

}  // namespace parlendo
