#pragma once
// The hub's buttons as assistive technology sees them. Qt Quick 6.4 reports no item as
// disabled, so every button (each AbstractButton of the views) gets an interface of the hub's
// own: the role, name and description its QML gives it, whether it is enabled, focused,
// checked, and a Press (and, when checkable, Toggle) that acts as a click does.

namespace KelvoApps::ControlAccessibility {

/// Puts the hub's interface for buttons before Qt Quick's own; call once per process, after
/// the application object exists. Later calls do nothing.
void install();

} // namespace KelvoApps::ControlAccessibility
