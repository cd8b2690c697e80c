/*
 * Keeps one dialog in step with the state's showSettings flag. Changes of the flag arrive through
 * the bridge at present(), and a dialog that finishes clears the flag, so both ways of closing
 * meet there.
 */
#include "views/SettingsSheetPresenter.h"

#include "views/MacAppStateBridge.h"
#include "views/SheetPresentation.h"

namespace parlendo {

SettingsSheetPresenter::SettingsSheetPresenter(MacAppState& state, ParentLookup parent,
                                               SheetFactory makeSheet)
    : bridge_(std::make_unique<MacAppStateBridge>(state)),
      parent_(std::move(parent)),
      makeSheet_(std::move(makeSheet)) {
    connect(bridge_.get(), &MacAppStateBridge::showSettingsChanged, this,
            [this](bool show) { present(show); });
    // The flag may already be set, with no change to report it.
    present(state.showSettings.get());
}

SettingsSheetPresenter::~SettingsSheetPresenter() {
    delete sheet_.data();
}

void SettingsSheetPresenter::present(bool show) {
    // Nothing to do when the wish matches what is there, such as show true with a sheet open.
    if (show == !sheet_.isNull()) return;
    if (!show) {
        QDialog* sheet = sheet_;
        // Cleared before dismissal, so that a present(false) set off by it finds no sheet and
        // returns.
        sheet_ = nullptr;
        dismissSheet(*sheet);
        return;
    }
    sheet_ = makeSheet_(parent_ ? parent_() : nullptr);
    connect(sheet_, &QDialog::finished, this, [this] { bridge_->state().showSettings = false; });
    sheet_->open();
}

}  // namespace parlendo
