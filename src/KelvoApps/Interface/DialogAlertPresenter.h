#pragma once
// The hub's real alerts: a dialog window in the hub's own look (AlertDialog.qml) with the
// alert's message, informative text and buttons in their order, the first one the default.
// One dialog at a time: a second request waits until the open one is answered. The dialog is
// transient for the library window while that window is shown, and a window of its own
// otherwise.

#include "KelvoApps/Model/AlertPresenter.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;
class QWindow;

namespace KelvoApps {

class DialogAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT

public:
    /// `anchor` gives the library window, or null when there is none yet.
    explicit DialogAlertPresenter(std::function<QWindow*()> anchor, QObject* parent = nullptr);
    ~DialogAlertPresenter() override;

    QCoro::Task<int> ask(Alert alert) override;

    /// The dialog on screen, or null. Its buttons are the items named "alertButton".
    QQuickWindow* openDialog() const { return dialog_; }

Q_SIGNALS:
    /// A dialog was shown.
    void dialogShown(QQuickWindow* dialog);
    /// The open dialog was answered (the button's index) or dismissed (-1).
    void answered(int index);
    /// The open dialog was answered or dismissed and is gone.
    void dialogClosed();

private:
    Q_SLOT void relayAnswer(int index);
    QQuickWindow* makeDialog(const Alert& alert);

    std::function<QWindow*()> anchor_;
    /// Made with the first alert: the dialogs' own QML engine.
    std::unique_ptr<QQmlEngine> engine_;
    QPointer<QQuickWindow> dialog_;
};

} // namespace KelvoApps
