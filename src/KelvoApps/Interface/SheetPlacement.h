#pragma once
// Where a sheet or an alert stands: centred over the window it belongs to, its frame kept
// inside that window's screen. The position is given before the window is first shown: a
// window manager places a window that names no position of its own where it likes (openbox:
// at the screen's top left corner), and a window moved just after it was shown can land
// wherever the window manager was placing it.

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;
class QWindow;

namespace KelvoApps {

/// `SheetPlacement.centredOver(host, hostGeometry, size)` for QML.
class SheetPlacement : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// Where a window of `size` stands centred over `host`, whose geometry is `hostGeometry`
    /// (given apart, so that a binding follows the host as it moves). The window manager frames
    /// the window as it frames `host`; the frame stays inside the screen's available area.
    Q_INVOKABLE QPointF centredOver(QWindow* host, const QRectF& hostGeometry, const QSizeF& size) const;

    /// Lays out `window`'s content as its first frame would, for QML.
    Q_INVOKABLE void settle(QQuickWindow* window) const;

    /// Where a window of `size` stands centred over `host` where it stands now.
    static QPoint centredOver(const QWindow& host, const QSize& size);
    /// Lays out `window`'s content as its first frame would (Qt Quick's layouts measure their
    /// content when they are polished, and a hidden window is never polished), so that the
    /// size the content asks for is known before the window is first shown.
    static void settle(QQuickWindow& window);
};

} // namespace KelvoApps
