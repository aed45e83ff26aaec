#include "DialogAlertPresenter.h"

#include "Appearance.h"
#include "Palette.h"

#include <QCoroSignal>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

namespace KelvoApps {

namespace {

/// A button title that shows every "&" as written: a button reads "&" as the mark of its
/// shortcut letter unless it is doubled.
QString shownAsWritten(QString title) {
    return title.replace(u'&', QStringLiteral("&&"));
}

} // namespace

DialogAlertPresenter::DialogAlertPresenter(std::function<QWindow*()> anchor, QObject* parent)
    : QObject(parent), anchor_(std::move(anchor)) {}

QCoro::Task<int> DialogAlertPresenter::ask(Alert alert) {
    QPointer<DialogAlertPresenter> self(this);
    while (self && self->dialog_)
        co_await qCoro(self.data(), &DialogAlertPresenter::dialogClosed);
    if (!self)
        co_return -1;

    QMessageBox* dialog = makeDialog(alert);
    dialog_ = dialog;
    QWindow* anchor = anchor_ ? anchor_() : nullptr;
    if (anchor && anchor->isVisible()) {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->winId();
        dialog->windowHandle()->setTransientParent(anchor);
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    Q_EMIT dialogShown(dialog);

    co_await qCoro(dialog, &QMessageBox::finished);
    const QAbstractButton* clicked = dialog->clickedButton();
    const QVariant index = clicked ? clicked->property("alertIndex") : QVariant();
    const int answer = index.isValid() ? index.toInt() : -1;
    dialog->deleteLater();
    if (self) {
        self->dialog_ = nullptr;
        Q_EMIT self->dialogClosed();
    }
    co_return answer;
}

QMessageBox* DialogAlertPresenter::makeDialog(const Alert& alert) const {
    auto* dialog = new QMessageBox();
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowTitle(QStringLiteral("Kelvo Hub"));
    dialog->setTextFormat(Qt::PlainText);
    dialog->setText(alert.message);
    dialog->setInformativeText(alert.informativeText);
    dialog->setIconPixmap(QIcon(QStringLiteral(":/KelvoApps/labs.kelvo.apps.svg")).pixmap(64, 64));
    if (auto* message = dialog->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = message->font();
        font.setBold(true);
        font.setPixelSize(14);
        message->setFont(font);
    }
    // A message box sizes itself to its text; a spacer row keeps short alerts readable.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addItem(new QSpacerItem(360, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                      0, 1, grid->columnCount());
    dialog->setPalette(BrandPalette::controls(Appearance::shared().dark()));
    // One role for every button keeps them in the order they were given.
    for (int index = 0; index < alert.buttons.size(); ++index) {
        QPushButton* button =
            dialog->addButton(shownAsWritten(alert.buttons[index]), QMessageBox::ActionRole);
        button->setProperty("alertIndex", index);
        if (index == 0)
            dialog->setDefaultButton(button);
    }
    return dialog;
}

} // namespace KelvoApps
