#include "views/SheetPresentation.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace parlendo {
namespace {

// A window manager keeps a dialog above the window it is transient for; without one, a window
// mapped or raised after its sheet covers it. So whenever the owner's window is shown or comes to
// the front, the sheet is raised over it and given the keyboard, as a sheet attached to it is.
class SheetKeeper final : public QObject {
  public:
    SheetKeeper(QWidget& sheet, QWidget& ownerWindow) : QObject(&sheet), sheet_(&sheet) {
        ownerWindow.installEventFilter(this);
        bringForwardLater();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) bringForwardLater();
        return false;
    }

  private:
    // Queued: the owner's own showing and activation run to their end first.
    void bringForwardLater() {
        QMetaObject::invokeMethod(
            this,
            [sheet = sheet_] {
                if (!sheet || !sheet->isVisible()) return;
                sheet->raise();
                sheet->activateWindow();
            },
            Qt::QueuedConnection);
    }

    QPointer<QWidget> sheet_;
};

}  // namespace

void presentAsSheet(QWidget& sheet, QWidget& owner) {
    // Reparenting resets the window flags and the modality.
    const Qt::WindowModality modality = sheet.windowModality();
    QWidget* window = owner.window();
    sheet.setParent(window, sheet.windowFlags() | Qt::Dialog);
    sheet.setWindowModality(modality);
    sheet.show();
    new SheetKeeper(sheet, *window);
}

void dismissSheet(QWidget& sheet) {
    // Closing may come from the sheet's own button, still on the stack.
    sheet.hide();
    sheet.deleteLater();
}

}  // namespace parlendo
