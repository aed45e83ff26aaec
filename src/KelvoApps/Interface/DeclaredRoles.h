#pragma once
// When a screen reader starts after a window was built, every Qt Quick label and control of
// Qt 6.4 sets its accessible role to its type's own, over the role its QML declared: rows
// would be told as buttons, segments as buttons, headings as plain text.

namespace KelvoApps::DeclaredRoles {

/// From now on, each time assistive technology becomes active, puts back the roles the QML
/// of every Qt Quick window, shown or hidden, declared. Install it before any window is
/// built; installing it again does nothing.
void install();

} // namespace KelvoApps::DeclaredRoles
