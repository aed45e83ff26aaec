#include "SheetPlacement.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <array>
#include <vector>

namespace KelvoApps {
namespace {

/// `start` moved as little as possible so that `length` from it lies within [low, high]; where
/// it cannot, it starts at `low`.
int within(int start, int length, int low, int high) {
    return std::max(low, std::min(start, high - length));
}

QPoint centred(const QWindow& host, const QRect& hostGeometry, const QSize& size) {
    QPoint position = hostGeometry.topLeft() + QPoint((hostGeometry.width() - size.width()) / 2,
                                                      (hostGeometry.height() - size.height()) / 2);
    const QScreen* screen = host.screen();
    if (!screen)
        return position;
    const QRect area = screen->availableGeometry().marginsRemoved(host.frameMargins());
    position.setX(within(position.x(), size.width(), area.left(), area.right() + 1));
    position.setY(within(position.y(), size.height(), area.top(), area.bottom() + 1));
    return position;
}

/// Every item of `root`'s tree, deepest first.
void collect(QQuickItem* root, QList<QQuickItem*>& items) {
    for (QQuickItem* child : root->childItems())
        collect(child, items);
    items.append(root);
}

/// The sizes of `items`, and the sizes they ask for.
std::vector<std::array<qreal, 4>> sizes(const QList<QQuickItem*>& items) {
    std::vector<std::array<qreal, 4>> found;
    found.reserve(items.size());
    for (const QQuickItem* item : items)
        found.push_back({item->width(), item->height(), item->implicitWidth(), item->implicitHeight()});
    return found;
}

} // namespace

void SheetPlacement::settle(QQuickWindow* window) const {
    if (window)
        settle(*window);
}

void SheetPlacement::settle(QQuickWindow& window) {
    // A layout that places a wrapping text changes the text's height, which the layouts
    // around it measure on their next polish: a few passes reach the sizes that stay.
    for (int pass = 0; pass < 8; ++pass) {
        QList<QQuickItem*> items;
        collect(window.contentItem(), items);
        const auto before = sizes(items);
        for (QQuickItem* item : items)
            item->ensurePolished();
        if (sizes(items) == before)
            return;
    }
}

QPointF SheetPlacement::centredOver(QWindow* host, const QRectF& hostGeometry, const QSizeF& size) const {
    if (!host)
        return {};
    return centred(*host, hostGeometry.toRect(), size.toSize());
}

QPoint SheetPlacement::centredOver(const QWindow& host, const QSize& size) {
    return centred(host, host.geometry(), size);
}

} // namespace KelvoApps
