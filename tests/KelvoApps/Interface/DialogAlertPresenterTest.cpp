// The real alert dialogs: texts and buttons in order, one dialog at a time, transient for
// the library window while it is shown, drawn with the hub's own controls.
#include "KelvoApps/Interface/DialogAlertPresenter.h"

#include <QAccessible>
#include <QCoroTask>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>

#include <optional>

namespace {

using KelvoApps::Alert;
using KelvoApps::DialogAlertPresenter;

/// Starts `presenter.ask(alert)` and records its answer when it arrives.
struct PendingAnswer {
    // Empty until ask completes; then it holds the index of the button chosen, or -1 when the
    // dialog was closed without one, as the last test expects.
    std::optional<int> answer;
};

// The coroutine runs up to its co_await and then returns, so `pending` must outlive the answer;
// the alert is taken by value and moved on to ask.
QCoro::Task<> askInto(DialogAlertPresenter& presenter, Alert alert, PendingAnswer& pending) {
    pending.answer = co_await presenter.ask(std::move(alert));
}

// Walks the whole visual item tree depth first and keeps every item named "alertButton", however
// deep it is.
void collectButtons(QQuickItem* item, QList<QQuickItem*>& buttons) {
    if (item->objectName() == QLatin1String("alertButton"))
        buttons.append(item);
    for (QQuickItem* child : item->childItems())
        collectButtons(child, buttons);
}

/// The dialog's buttons from left to right.
QList<QQuickItem*> buttonsInOrder(QQuickWindow* dialog) {
    QList<QQuickItem*> buttons;
    collectButtons(dialog->contentItem(), buttons);
    // Sorted by the x of each button's origin in the scene, so index 0 is the leftmost; buttons at
    // the same x keep no fixed order.
    std::sort(buttons.begin(), buttons.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({}).x() < b->mapToScene({}).x(); });
    return buttons;
}

void click(QQuickItem* button) {
    // Emits the button's clicked signal directly, with no mouse events, so it works whether or not
    // the dialog is the active window.
    QMetaObject::invokeMethod(button, "clicked");
}

QString text(QObject* object, const char* property) {
    return object->property(property).toString();
}

// Holds the message, the informative text and the button titles, in that order; the first title
// becomes the default button.
const Alert quitAlert{
    "Quit while an installation is in progress?", "Downloads will be cancelled.", {"Keep Running", "Quit"}};

TEST(DialogAlertPresenter, ShowsTheAlertAndAnswersTheIndexOfTheButtonClicked) {
    // The library window provider returns null, so there is no window to attach to: the dialog is
    // application modal and has no transient parent.
    DialogAlertPresenter presenter([] { return nullptr; });
    PendingAnswer pending;
    // The dialog is already open when askInto returns, which is why openDialog() is checked right
    // after it.
    askInto(presenter, quitAlert, pending);
    QQuickWindow* dialog = presenter.openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(text(dialog, "message"), quitAlert.message);
    EXPECT_EQ(text(dialog, "informativeText"), quitAlert.informativeText);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->modality(), Qt::ApplicationModal);
    EXPECT_EQ(dialog->transientParent(), nullptr);

    const QList<QQuickItem*> buttons = buttonsInOrder(dialog);
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_EQ(text(buttons[0], "label"), "Keep Running");
    EXPECT_EQ(text(buttons[1], "label"), "Quit");
    // The first is the default: the one filled with the accent colour, holding the focus.
    EXPECT_TRUE(buttons[0]->property("prominent").toBool());
    EXPECT_FALSE(buttons[1]->property("prominent").toBool());
    EXPECT_TRUE(buttons[0]->hasFocus());

    click(buttons[1]);
    // The answer comes through the event loop and not inside click(), so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.answer.has_value(); }));
    EXPECT_EQ(*pending.answer, 1);
    // Once answered, the dialog is gone.
    EXPECT_EQ(presenter.openDialog(), nullptr);
}

TEST(DialogAlertPresenter, ButtonsShowTheirTitlesAsWritten) {
    // Single and doubled ampersands, one before a letter and one at the end: each must appear
    // exactly as written.
    const QStringList titles{"Quit & Update", "Save && Close", "&Cancel", "Trailing &"};
    DialogAlertPresenter presenter([] { return nullptr; });
    PendingAnswer pending;
    askInto(presenter, {"Quit Kelvo Notes and update?", "", titles}, pending);
    ASSERT_TRUE(presenter.openDialog());
    const QList<QQuickItem*> buttons = buttonsInOrder(presenter.openDialog());
    ASSERT_EQ(buttons.size(), titles.size());
    for (qsizetype index = 0; index < titles.size(); ++index) {
        SCOPED_TRACE(titles[index].toStdString());
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(buttons[index]);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), titles[index]);
        EXPECT_EQ(text(buttons[index], "label"), titles[index]);
    }
    // Alt with a letter of a title chooses nothing: the answer is the button clicked after it
    // (an alert takes its first answer, and one chosen by those keys would come before).
    QTest::keyClick(presenter.openDialog(), Qt::Key_U, Qt::AltModifier);
    QTest::keyClick(presenter.openDialog(), Qt::Key_C, Qt::AltModifier);
    // Nothing is answered after the two Alt keys, so the click below gives the first and only
    // answer.
    EXPECT_FALSE(pending.answer.has_value());
    click(buttons[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.answer.has_value(); }));
    EXPECT_EQ(*pending.answer, 2);
}

TEST(DialogAlertPresenter, ReturnChoosesTheFirstButton) {
    DialogAlertPresenter presenter([] { return nullptr; });
    PendingAnswer pending;
    askInto(presenter, quitAlert, pending);
    ASSERT_TRUE(presenter.openDialog());
    // Keys reach the button holding the focus once the dialog is the active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(presenter.openDialog()));
    QTest::keyClick(presenter.openDialog(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.answer.has_value(); }));
    // Return picks the default button, index 0.
    EXPECT_EQ(*pending.answer, 0);
}

TEST(DialogAlertPresenter, ASecondAlertWaitsUntilTheFirstIsAnswered) {
    DialogAlertPresenter presenter([] { return nullptr; });
    // Counts the dialogs opened, to show that the second one stays queued while the first is up.
    QSignalSpy shown(&presenter, &DialogAlertPresenter::dialogShown);
    PendingAnswer first;
    PendingAnswer second;
    askInto(presenter, quitAlert, first);
    askInto(presenter, KelvoApps::errorAlert("Kelvo Hub couldn\u2019t install its update.", "Disk full."),
            second);
    // Both asks have started, but only one dialog is shown.
    EXPECT_EQ(shown.size(), 1);
    QQuickWindow* firstDialog = presenter.openDialog();
    ASSERT_TRUE(firstDialog);
    EXPECT_EQ(text(firstDialog, "message"), quitAlert.message);

    click(buttonsInOrder(firstDialog)[0]);
    // Answering the first dialog opens the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }));
    EXPECT_EQ(first.answer, 0);
    ASSERT_TRUE(presenter.openDialog());
    EXPECT_EQ(text(presenter.openDialog(), "informativeText"), "Disk full.");
    click(buttonsInOrder(presenter.openDialog())[0]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.answer.has_value(); }));
    EXPECT_EQ(*second.answer, 0);
}

TEST(DialogAlertPresenter, IsTransientForTheLibraryWindowOnlyWhileItIsShown) {
    // This window is not shown in the first half, so the presenter must not attach the dialog to
    // it.
    QWindow library;
    library.resize(400, 300);
    DialogAlertPresenter presenter([&library] { return &library; });

    PendingAnswer hidden;
    askInto(presenter, quitAlert, hidden);
    ASSERT_TRUE(presenter.openDialog());
    EXPECT_EQ(presenter.openDialog()->transientParent(), nullptr);
    presenter.openDialog()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hidden.answer.has_value(); }));
    // Closing the dialog without a button answers -1.
    EXPECT_EQ(*hidden.answer, -1);

    library.show();
    PendingAnswer shownOver;
    askInto(presenter, quitAlert, shownOver);
    ASSERT_TRUE(presenter.openDialog());
    // Once the library window is shown, the dialog is attached to it and blocks only that window.
    EXPECT_EQ(presenter.openDialog()->transientParent(), &library);
    EXPECT_EQ(presenter.openDialog()->modality(), Qt::WindowModal);
    presenter.openDialog()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownOver.answer.has_value(); }));
}

} // namespace
