#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace parlendo {

class MacAppState;
class MacAppStateBridge;

// Shows the settings sheet over the main window while the state asks for it, a fresh one each
// time, and clears the state's flag when the sheet is dismissed.
class SettingsSheetPresenter final : public QObject {
  public:
    // Makes the sheet over parent.
    using SheetFactory = std::function<QDialog*(QWidget* parent)>;
    using ParentLookup = std::function<QWidget*()>;

    SettingsSheetPresenter(MacAppState& state, ParentLookup parent, SheetFactory makeSheet);
    ~SettingsSheetPresenter() override;

    QDialog* sheet() const { return sheet_; }

  private:
    void present(bool show);

    std::unique_ptr<MacAppStateBridge> bridge_;
    ParentLookup parent_;
    SheetFactory makeSheet_;
    QPointer<QDialog> sheet_;
};

}  // namespace parlendo
