/*
 * Shows one alert at a time as a QML dialog window and returns the index of the chosen button. ask
 * waits while another dialog is open, builds the dialog from AlertDialog.qml with its own engine,
 * places and shows it, and then awaits answered, which relayAnswer re-emits from the dialog. Once
 * answered, ask schedules the dialog's deletion, clears dialog_ and emits dialogClosed, which
 * wakes the next waiting ask.
 */
#include "DialogAlertPresenter.h"

#include "SheetPlacement.h"
#include "Symbols.h"

#include <QCoroSignal>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <stdexcept>

namespace KelvoApps {

DialogAlertPresenter::DialogAlertPresenter(std::function<QWindow*()> anchor, QObject* parent)
    : QObject(parent), anchor_(std::move(anchor)) {}

DialogAlertPresenter::~DialogAlertPresenter() {
    delete dialog_.data();
}

QCoro::Task<int> DialogAlertPresenter::ask(Alert alert) {
    // The coroutine can outlive the presenter across each co_await, so every resumption checks
    // this guard before touching members.
    QPointer<DialogAlertPresenter> self(this);
    // This is a loop because every waiting ask wakes on the same dialogClosed: the first one to
    // resume takes the slot, and the others wait again.
    while (self && self->dialog_)
        co_await qCoro(self.data(), &DialogAlertPresenter::dialogClosed);
    if (!self)
        co_return -1;

    QQuickWindow* dialog = makeDialog(alert);
    dialog_ = dialog;
    QWindow* anchor = anchor_ ? anchor_() : nullptr;
    // Shown at its own size and place from the start: the window manager places a window as it
    // is when first shown.
    SheetPlacement::settle(*dialog);
    if (anchor && anchor->isVisible()) {
        dialog->setModality(Qt::WindowModal);
        dialog->setTransientParent(anchor);
        dialog->setPosition(SheetPlacement::centredOver(*anchor, dialog->size()));
    } else {
        dialog->setModality(Qt::ApplicationModal);
    }
    dialog->show();
    dialog->raise();
    dialog->requestActivate();
    Q_EMIT dialogShown(dialog);

    const int answer = co_await qCoro(this, &DialogAlertPresenter::answered);
    // A destroyed presenter has already deleted the dialog in its destructor, so only the answer
    // is passed on.
    if (!self)
        co_return answer;
    dialog->deleteLater();
    dialog_ = nullptr;
    Q_EMIT dialogClosed();
    co_return answer;
}

void DialogAlertPresenter::relayAnswer(int index) {
    Q_EMIT answered(index);
}

QQuickWindow* DialogAlertPresenter::makeDialog(const Alert& alert) {
    // The engine is created with the first alert and reused for every later dialog.
    if (!engine_) {
        engine_ = std::make_unique<QQmlEngine>();
        engine_->addImportPath(QStringLiteral("qrc:/"));
        SymbolImageProvider::install(*engine_);
    }
    QQmlComponent component(engine_.get(), QUrl(QStringLiteral("qrc:/KelvoApps/AlertDialog.qml")));
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("message"), alert.message},
         {QStringLiteral("informativeText"), alert.informativeText},
         {QStringLiteral("buttons"), QVariant::fromValue(alert.buttons)}});
    auto* dialog = qobject_cast<QQuickWindow*>(object);
    if (!dialog)
        throw std::runtime_error(component.errorString().toStdString());
    // This is a string-based connect because answer is a signal declared in the QML, not in C++.
    connect(dialog, SIGNAL(answer(int)), this, SLOT(relayAnswer(int)));
    return dialog;
}

} // namespace KelvoApps
