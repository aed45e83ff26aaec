#pragma once
// Waiting for a Qt Quick window to be drawn, instead of running the event loop a fixed number
// of rounds: layouts place their items in the polish pass that starts each frame, so a frame
// swapped after the state changed proves the items are laid out for that state.

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>

namespace InterfaceTest {

/// Delivers queued calls and deferred deletions, asks for a frame and waits until one is
/// swapped whose scene was synchronised at the window's size: a window just resized is not
/// taken as drawn until it has been drawn at that size. False when none came within `patience`
/// (the window is not shown, or the machine is far too busy).
inline bool waitForFrameAtItsSize(QQuickWindow* window,
                                  std::chrono::milliseconds patience = std::chrono::seconds(60)) {
    struct Frame {
        std::atomic<bool> syncedAtItsSize = false;
        std::atomic<bool> drawn = false;
    };
    // Shared with a render thread, which may still be inside a slot when this returns.
    const auto frame = std::make_shared<Frame>();
    QObject context;
    // Both may come from a render thread; during the synchronisation the window's thread is
    // blocked, so the sizes read there are those of the frame being made.
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, &context,
        [frame, window] { frame->syncedAtItsSize = window->contentItem()->size() == QSizeF(window->size()); },
        Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &context,
        [frame] {
            if (frame->syncedAtItsSize)
                frame->drawn = true;
        },
        Qt::DirectConnection);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window->update();
    return QTest::qWaitFor([&] { return frame->drawn.load(); }, int(patience.count()));
}

} // namespace InterfaceTest
