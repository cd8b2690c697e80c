#pragma once

#include <QButtonGroup>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

#include "views/model/SnippetPackEditor.h"

namespace parlendo {

class ToggleSwitch;

// One pack in the snippet editor: name, switch and delete on the first line, then trigger,
// replacement, the context segments and, for one app, its bundle prefix.
class SnippetPackRow final : public QFrame {
  public:
    SnippetPackRow(SnippetPackEditor& model, const SnippetPack& pack, QWidget* parent = nullptr);

    // Shows the pack's values; a field that already holds its text is left alone.
    void display(const SnippetPack& pack);

    QLineEdit* nameField() const { return name_; }
    QLineEdit* triggerField() const { return trigger_; }
    QLineEdit* replacementField() const { return replacement_; }
    QLineEdit* bundlePrefixField() const { return bundlePrefix_; }
    ToggleSwitch* enabledSwitch() const { return enabled_; }
    QPushButton* deleteButton() const { return delete_; }
    QAbstractButton* contextSegment(SnippetContext context) const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    SnippetPackEditor& model_;
    const Uuid id_;
    QLineEdit* name_;
    ToggleSwitch* enabled_;
    QPushButton* delete_;
    QLineEdit* trigger_;
    QLineEdit* replacement_;
    QButtonGroup* contexts_;
    QLineEdit* bundlePrefix_;
};

}  // namespace parlendo
