#pragma once

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "views/model/PermissionsCard.h"

namespace parlendo {

// The Permissions section's content: three separate cards (the microphone row, one holding only
// a divider, the Accessibility row). The Accessibility answer is asked afresh whenever the rows
// are drawn again.
class PermissionsCardView final : public QWidget {
  public:
    explicit PermissionsCardView(PermissionsCard& model, QWidget* parent = nullptr);
    ~PermissionsCardView() override;

    QLabel* microphoneStatus() const { return microphoneStatus_; }
    QPushButton* microphoneButton() const { return microphoneButton_; }
    QLabel* microphoneCheckmark() const { return microphoneCheck_; }
    QLabel* accessibilityStatus() const { return accessibilityStatus_; }
    QPushButton* accessibilityButton() const { return accessibilityButton_; }
    QLabel* accessibilityCheckmark() const { return accessibilityCheck_; }

    void refresh();

  private:
    PermissionsCard& model_;
    QLabel* microphoneStatus_;
    QPushButton* microphoneButton_;
    QLabel* microphoneCheck_;
    QLabel* accessibilityStatus_;
    QPushButton* accessibilityButton_;
    QLabel* accessibilityCheck_;
    Published<RecordPermission>::Subscription subscription_;
};

}  // namespace parlendo
