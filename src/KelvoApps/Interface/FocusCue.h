#pragma once
// A control shows its focus ring (visualFocus) only while the reason it got the focus was the
// keyboard. Qt Quick Controls 6.4 replace that reason whenever the window is deactivated and
// activated again, or a popup or the menu bar takes the focus and gives it back, so the ring
// a keyboard user followed into a sheet or a menu was gone when they came back.

namespace KelvoApps::FocusCue {

/// Makes every control of every Qt Quick window of the process keep the reason it got the
/// focus across a switch of window, popup or menu bar from now on. Installing it again does
/// nothing.
void install();

} // namespace KelvoApps::FocusCue
