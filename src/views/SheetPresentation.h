#pragma once

class QWidget;

namespace parlendo {

// Shows `sheet` as a dialog of `owner`'s window, keeping the modality the sheet chose: the sheet
// then holds that window's input while it is up, as a sheet attached to it does. The sheet stays
// above that window and keeps the keyboard whenever the window is shown or comes to the front.
void presentAsSheet(QWidget& sheet, QWidget& owner);

// Takes a presented sheet off the screen and deletes it once control is back in the event loop.
void dismissSheet(QWidget& sheet);

}  // namespace parlendo
