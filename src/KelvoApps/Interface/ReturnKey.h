#pragma once
// Return and Enter press the focused button, as Space does: Qt Quick Controls 6.4 buttons
// answer Space only. A sheet's default action ("Done" on Return) then answers only while no
// button has the focus.

namespace KelvoApps::ReturnKey {

/// Makes Return and Enter press the focused, enabled button of every Qt Quick window of the
/// process from now on. Installing it again does nothing.
void install();

} // namespace KelvoApps::ReturnKey
