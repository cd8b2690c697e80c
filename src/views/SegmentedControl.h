#pragma once

#include <QButtonGroup>
#include <QPushButton>
#include <QWidget>

namespace parlendo {

// A segmented picker in the program's look: a faint rose track, the chosen segment raised in
// cream. One segment is chosen at a time; idClicked of group() reports the user's choice.
class SegmentedControl final : public QWidget {
  public:
    // padding: left and right of each title, in pixels.
    explicit SegmentedControl(const QFont& font, int padding = 10, QWidget* parent = nullptr);
    QPushButton* addSegment(const QString& title, int id);
    QButtonGroup* group() const { return group_; }
    QPushButton* segment(int id) const { return static_cast<QPushButton*>(group_->button(id)); }

  private:
    QFont font_;
    QButtonGroup* group_;
};

}  // namespace parlendo
