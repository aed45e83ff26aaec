#pragma once
// Which windows a modal window (a sheet, an alert) blocks, as Qt decides it for the mouse and
// the keyboard: input that reaches a window another way (a screen reader's actions) must be
// refused there too.

class QWindow;

namespace KelvoApps::ModalWindows {

/// Whether a shown modal window blocks `window`: one modal to the whole application, or one
/// modal to a window hierarchy that `window` belongs to. No window blocks itself or the
/// windows that stand over it.
bool blocks(const QWindow* window);

} // namespace KelvoApps::ModalWindows
