#pragma once
// The hub's real alerts: a message box with the alert's message, informative text and
// buttons in their order, the first one the default. One dialog at a time: a second request
// waits until the open one is answered. The dialog is transient for the library window
// while that window is shown, and a window of its own otherwise.

#include "KelvoApps/Model/AlertPresenter.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

class QWindow;

namespace KelvoApps {

class DialogAlertPresenter : public QObject, public AlertPresenter {
    Q_OBJECT

public:
    /// `anchor` gives the library window, or null when there is none yet.
    explicit DialogAlertPresenter(std::function<QWindow*()> anchor, QObject* parent = nullptr);

    QCoro::Task<int> ask(Alert alert) override;

    /// The dialog on screen, or null.
    QMessageBox* openDialog() const { return dialog_; }

Q_SIGNALS:
    /// A dialog was shown.
    void dialogShown(QMessageBox* dialog);
    /// The open dialog was answered or dismissed.
    void dialogClosed();

private:
    QMessageBox* makeDialog(const Alert& alert) const;

    std::function<QWindow*()> anchor_;
    QPointer<QMessageBox> dialog_;
};

} // namespace KelvoApps
