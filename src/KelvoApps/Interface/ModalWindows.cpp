#include "ModalWindows.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

namespace KelvoApps::ModalWindows {
namespace {

const QWindow* above(const QWindow* window) {
    return window->parent() ? window->parent() : window->transientParent();
}

bool blockedBy(const QWindow& modal, const QWindow& window) {
    if (&modal == &window || !modal.isVisible() || modal.modality() == Qt::NonModal ||
        modal.isAncestorOf(&window, QWindow::IncludeTransients))
        return false;
    if (modal.modality() == Qt::ApplicationModal)
        return true;
    // Modal to its window hierarchy: it blocks the windows it stands on and the other windows
    // that stand on those.
    for (const QWindow* mine = &window; mine; mine = above(mine))
        for (const QWindow* theirs = &modal; theirs; theirs = above(theirs))
            if (theirs == mine)
                return true;
    return false;
}

} // namespace

bool blocks(const QWindow* window) {
    if (!window)
        return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    return std::any_of(windows.begin(), windows.end(),
                       [&](const QWindow* modal) { return blockedBy(*modal, *window); });
}

} // namespace KelvoApps::ModalWindows
