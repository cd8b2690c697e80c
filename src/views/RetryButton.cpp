#include "views/RetryButton.h"

#include "views/Theme.h"
#include "views/model/RecordArea.h"

namespace parlendo {

RetryButton::RetryButton(QWidget* parent) : QPushButton(RecordArea::kRetryTitle, parent) {
    setFont(theme::captionFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    // A radius over half the height draws square corners: the height is fixed, the radius half of it.
    const int height = fontMetrics().height() + 8;
    setFixedHeight(height);
    setStyleSheet("QPushButton { background: " + theme::pink().name(QColor::HexArgb) +
                  "; color: white; border: none; border-radius: " + QString::number(height / 2) +
                  "px; padding: 0 12px; }"
                  " QPushButton:pressed { background: " +
                  theme::raspberry().name(QColor::HexArgb) + "; }");
}

}  // namespace parlendo
