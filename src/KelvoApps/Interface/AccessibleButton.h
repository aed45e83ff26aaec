#pragma once
// The accessibility interface of every Qt Quick Controls button of the hub (buttons, tool
// buttons, item delegates, segments, switches and check boxes). Qt 6.4's own interface for
// them neither performs a screen reader's Press nor reports a disabled button as disabled;
// this one does both. Role, name, description and the checked and selected states stay as
// the QML declares them through its `Accessible` properties.

namespace KelvoApps::AccessibleButton {

/// Makes this interface the one for every button created from now on, in the whole process.
/// Installing it again does nothing.
void install();

} // namespace KelvoApps::AccessibleButton
