#include "views/SheetPresentation.h"

#include <QWidget>

namespace parlendo {

void presentAsSheet(QWidget& sheet, QWidget& owner) {
    // Reparenting resets the window flags and the modality.
    const Qt::WindowModality modality = sheet.windowModality();
    sheet.setParent(owner.window(), sheet.windowFlags() | Qt::Dialog);
    sheet.setWindowModality(modality);
    sheet.show();
}

void dismissSheet(QWidget& sheet) {
    // Closing may come from the sheet's own button, still on the stack.
    sheet.hide();
    sheet.deleteLater();
}

}  // namespace parlendo
