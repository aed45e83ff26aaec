// The real alert dialogs: texts and buttons in order, one dialog at a time, transient for
// the library window while it is shown.
#include "KelvoApps/Interface/DialogAlertPresenter.h"

#include <QAccessible>
#include <QCoroTask>
#include <QKeySequence>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <optional>

namespace {

using KelvoApps::Alert;
using KelvoApps::DialogAlertPresenter;

/// Starts `presenter.ask(alert)` and records its answer when it arrives.
struct PendingAnswer {
    std::optional<int> answer;
};

QCoro::Task<> askInto(DialogAlertPresenter& presenter, Alert alert, PendingAnswer& pending) {
    pending.answer = co_await presenter.ask(std::move(alert));
}

QList<QPushButton*> buttonsInOrder(QMessageBox* dialog) {
    QList<QPushButton*> buttons;
    for (QAbstractButton* button : dialog->buttons())
        buttons.append(qobject_cast<QPushButton*>(button));
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) {
        return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x();
    });
    return buttons;
}

const Alert quitAlert{
    "Quit while an installation is in progress?", "Downloads will be cancelled.", {"Keep Running", "Quit"}};

TEST(DialogAlertPresenter, ShowsTheAlertAndAnswersTheIndexOfTheButtonClicked) {
    DialogAlertPresenter presenter([] { return nullptr; });
    PendingAnswer pending;
    askInto(presenter, quitAlert, pending);
    QMessageBox* dialog = presenter.openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->text(), quitAlert.message);
    EXPECT_EQ(dialog->informativeText(), quitAlert.informativeText);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), nullptr);

    const QList<QPushButton*> buttons = buttonsInOrder(dialog);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(buttons[0]->text(), "Keep Running");
    EXPECT_EQ(buttons[1]->text(), "Quit");
    EXPECT_EQ(dialog->defaultButton(), buttons[0]);

    buttons[1]->click();
    QTRY_VERIFY(pending.answer.has_value());
    EXPECT_EQ(*pending.answer, 1);
    EXPECT_EQ(presenter.openDialog(), nullptr);
}

TEST(DialogAlertPresenter, ButtonsShowTheirTitlesAsWritten) {
    const QStringList titles{"Quit & Update", "Save && Close", "&Cancel", "Trailing &"};
    DialogAlertPresenter presenter([] { return nullptr; });
    PendingAnswer pending;
    askInto(presenter, {"Quit Kelvo Notes and update?", "", titles}, pending);
    ASSERT_TRUE(presenter.openDialog());
    const QList<QPushButton*> buttons = buttonsInOrder(presenter.openDialog());
    ASSERT_EQ(buttons.size(), titles.size());
    for (qsizetype index = 0; index < titles.size(); ++index) {
        SCOPED_TRACE(titles[index].toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(buttons[index]);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), titles[index]);
        EXPECT_TRUE(QKeySequence::mnemonic(buttons[index]->text()).isEmpty()) << "no letter is a shortcut";
    }
    // Alt with a letter of a title chooses nothing.
    QTest::keyClick(presenter.openDialog(), Qt::Key_U, Qt::AltModifier);
    QTest::keyClick(presenter.openDialog(), Qt::Key_C, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pending.answer.has_value());
    buttons[2]->click();
    QTRY_COMPARE(pending.answer, std::optional<int>(2));
}

TEST(DialogAlertPresenter, ReturnChoosesTheFirstButton) {
    DialogAlertPresenter presenter([] { return nullptr; });
    PendingAnswer pending;
    askInto(presenter, quitAlert, pending);
    ASSERT_TRUE(presenter.openDialog());
    QTest::keyClick(presenter.openDialog(), Qt::Key_Return);
    QTRY_VERIFY(pending.answer.has_value());
    EXPECT_EQ(*pending.answer, 0);
}

TEST(DialogAlertPresenter, ASecondAlertWaitsUntilTheFirstIsAnswered) {
    DialogAlertPresenter presenter([] { return nullptr; });
    QSignalSpy shown(&presenter, &DialogAlertPresenter::dialogShown);
    PendingAnswer first;
    PendingAnswer second;
    askInto(presenter, quitAlert, first);
    askInto(presenter, KelvoApps::errorAlert("Kelvo Hub couldn\u2019t install its update.", "Disk full."),
            second);
    EXPECT_EQ(shown.size(), 1);
    QMessageBox* firstDialog = presenter.openDialog();
    ASSERT_TRUE(firstDialog);
    EXPECT_EQ(firstDialog->text(), quitAlert.message);

    buttonsInOrder(firstDialog)[0]->click();
    QTRY_COMPARE(shown.size(), 2);
    EXPECT_EQ(first.answer, 0);
    ASSERT_TRUE(presenter.openDialog());
    EXPECT_EQ(presenter.openDialog()->informativeText(), "Disk full.");
    buttonsInOrder(presenter.openDialog())[0]->click();
    QTRY_COMPARE(second.answer, std::optional<int>(0));
}

TEST(DialogAlertPresenter, IsTransientForTheLibraryWindowOnlyWhileItIsShown) {
    QWindow library;
    library.resize(400, 300);
    DialogAlertPresenter presenter([&library] { return &library; });

    PendingAnswer hidden;
    askInto(presenter, quitAlert, hidden);
    ASSERT_TRUE(presenter.openDialog());
    EXPECT_EQ(presenter.openDialog()->windowHandle()->transientParent(), nullptr);
    presenter.openDialog()->reject();
    QTRY_VERIFY(hidden.answer.has_value());
    EXPECT_EQ(*hidden.answer, -1);

    library.show();
    PendingAnswer shownOver;
    askInto(presenter, quitAlert, shownOver);
    ASSERT_TRUE(presenter.openDialog());
    EXPECT_EQ(presenter.openDialog()->windowHandle()->transientParent(), &library);
    EXPECT_EQ(presenter.openDialog()->windowModality(), Qt::WindowModal);
    presenter.openDialog()->reject();
    QTRY_VERIFY(shownOver.answer.has_value());
}

} // namespace
