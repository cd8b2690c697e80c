#include "views/RetryButton.h"

#include "views/Theme.h"
#include "views/model/RecordArea.h"

namespace parlendo {

RetryButton::RetryButton(QWidget* parent) : QPushButton(RecordArea::kRetryTitle, parent) {
    setFont(theme::captionFont());
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setStyleSheet("QPushButton { background: " + theme::pink().name(QColor::HexArgb) +
                  "; color: white; border: none; border-radius: 10px; padding: 3px 12px; }"
                  " QPushButton:pressed { background: " +
                  theme::raspberry().name(QColor::HexArgb) + "; }");
}

}  // namespace parlendo
