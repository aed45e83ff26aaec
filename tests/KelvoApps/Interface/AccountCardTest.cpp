// The account card against the account model with a fake browser, the loopback sign-in
// service and a private keyring: each state of the card, and the waiting sheet.
#include "ViewFixture.h"

#include "Account/AccountLicenses.h"
#include "Account/SessionStore.h"
#include "KelvoApps/Account/FakeSignInService.h"
#include "support/PrivateKeyring.h"

#include <QAccessible>
#include <QTest>
#include <QThreadPool>
#include <QUrlQuery>

using namespace ViewTesting;

// Calling PrivateKeyring::use() during static initialisation makes it run before any test; the
// bool only keeps its result.
static const bool privateKeyring = PrivateKeyring::use();

namespace {

// Stands in for the system browser. It claims to have a window and records every URL it is asked
// to open, so callBack() can read the state parameter from the last one.
class FakeBrowser : public Account::SignInBrowser {
public:
    bool hasWindow() const override { return true; }
    bool open(const QUrl& url) override {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

// The session the fake exchange endpoint returns. The long address is there to test how the card
// fits and elides it.
const QJsonObject session{{"token", "token"},
                          {"exp", 1e10},
                          {"refresh", "refresh"},
                          {"subject", "subject"},
                          {"email", "someone.with.a.very.long.address@example.com"}};

// Each test gets a fresh fake sign-in service whose exchange path answers 200 with the session. It
// also gets an account model built on the fake's network, the fake browser and its own worker
// pool. The AccountCard view is then loaded with that model as `account`.
class Card : public Views {
public:
    void SetUp() override {
        Views::SetUp();
        fake.setReply(FakeSignInService::exchangePath, {200, FakeSignInService::json(session)});
        account = std::make_unique<AccountLicenses>(AccountLicenses::Environment{
            .network = fake.configuration(), .browser = browser, .workers = workers});
        load(QStringLiteral("AccountCard"), {{"account", QVariant::fromValue(account.get())}}, 300);
    }

    // Teardown order matters. The view goes first, then the fake is released and the worker pool
    // drained, and only after that is the model destroyed. Removing the stored session must
    // succeed, so no sign-in is carried into the next test.
    void TearDown() override {
        Views::TearDown();
        fake.release();
        workers->waitForDone();
        account.reset();
        EXPECT_TRUE(Account::SessionStore::remove());
    }

    /// The waiting sheet; null while there is none (it is made when it opens, dropped when it
    /// closes).
    QObject* sheet() { return named(QStringLiteral("browserWaitSheet")); }
    // Checks that the sheet exists before reading it, because sheet() is null whenever the sheet
    // is closed.
    bool sheetShown() { return sheet() && sheet()->property("visible").toBool(); }
    // Completes the browser step as the browser would. It takes the `state` value from the last
    // URL opened and hands the model a callback URL that carries that state and the code "c".
    void callBack() {
        const QString state = QUrlQuery(browser->opened.last()).queryItemValue(QStringLiteral("state"));
        account->handle(
            QUrl(QStringLiteral("kelvoapps://account?state=") + state + QStringLiteral("&code=c")));
    }

    FakeSignInService fake;
    // Shared pointers because the model's environment holds them too. The test keeps its own
    // copies so it can read `opened` and wait on the pool.
    std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
    std::shared_ptr<QThreadPool> workers = std::make_shared<QThreadPool>();
    std::unique_ptr<AccountLicenses> account;
};

TEST_F(Card, SignsInThroughTheBrowserAndOut) {
    EXPECT_EQ(view->property("button").toString(), QStringLiteral("signIn"));
    EXPECT_TRUE(isShown("signInButton"));
    EXPECT_FALSE(isShown("accountSpinner"));
    EXPECT_FALSE(isShown("errorLine"));

    // The click makes the model busy at once. The card swaps the sign-in button for the spinner
    // and the cancel button, and the waiting sheet opens.
    click(QStringLiteral("signInButton"));
    EXPECT_TRUE(account->busy());
    EXPECT_TRUE(isShown("accountSpinner"));
    EXPECT_EQ(accessibleName("accountSpinner"), QStringLiteral("Checking account"));
    EXPECT_TRUE(isShown("cancelSignInButton"));
    EXPECT_FALSE(isShown("signInButton"));
    EXPECT_TRUE(sheetShown());

    snapshot(QStringLiteral("SigningIn"));
    // When VIEW_SHOTS is set, the sheet, which is a window of its own, is also saved as an image
    // under that directory.
    if (qEnvironmentVariableIsSet("VIEW_SHOTS"))
        qobject_cast<QQuickWindow*>(sheet())->grabWindow().save(qEnvironmentVariable("VIEW_SHOTS") +
                                                                QStringLiteral("/Card_BrowserWaitSheet.png"));
    callBack();
    // The exchange finishes asynchronously, so the test waits for busy to clear and settles the
    // view before reading it.
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !account->busy(); }));
    settle();
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(text("accountLabel"), session["email"].toString());
    EXPECT_EQ(read("accountLabel", "elide").toInt(), int(Qt::ElideRight));
    EXPECT_TRUE(isShown("signOutButton"));

    snapshot(QStringLiteral("SignedIn"));
    click(QStringLiteral("signOutButton"));
    // Sign-out also finishes asynchronously; the sign-in button showing again marks its end.
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return isShown("signInButton"); }));
    EXPECT_TRUE(account->email().isEmpty());
    EXPECT_FALSE(isShown("errorLine"));
}

TEST_F(Card, WhileTheKeyringDeletesTheSessionTheCardIsSignedOutWithSignOutDisabledAndTheSpinner) {
    click(QStringLiteral("signInButton"));
    callBack();
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return isShown("signOutButton") && !account->busy(); }));
    // Pausing the keyring holds back the deletion of the session. That lets the card be seen mid
    // sign-out: the label reads "Account", sign-out is shown but disabled, and the spinner runs.
    PrivateKeyring::Pause slowKeyring;
    ASSERT_TRUE(slowKeyring.stopped());
    settle();
    ASSERT_FALSE(sheetShown()) << "the waiting sheet is gone";

    click(QStringLiteral("signOutButton"));
    EXPECT_EQ(text("accountLabel"), QStringLiteral("Account"));
    EXPECT_TRUE(isShown("signOutButton"));
    EXPECT_FALSE(read("signOutButton", "enabled").toBool());
    EXPECT_TRUE(isShown("accountSpinner"));
    EXPECT_FALSE(isShown("signInButton"));
    snapshot(QStringLiteral("SigningOut"));

    // Resuming lets the deletion finish, and the card falls back to its plain signed-out state
    // with no error.
    slowKeyring.resume();
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return isShown("signInButton"); }));
    EXPECT_FALSE(isShown("signOutButton"));
    EXPECT_FALSE(isShown("accountSpinner"));
    EXPECT_FALSE(isShown("errorLine"));
}

TEST_F(Card, ClosingTheWaitingSheetReturnsToSignInWithoutAnError) {
    click(QStringLiteral("signInButton"));
    ASSERT_TRUE(sheetShown());
    auto* cancel = qobject_cast<QQuickItem*>(find(sheet(), QStringLiteral("cancelButton")));
    ASSERT_TRUE(cancel);
    // Emits the cancel button's clicked signal by name, reaching into the sheet window directly.
    QMetaObject::invokeMethod(cancel, "clicked");
    settle();
    EXPECT_FALSE(account->busy());
    EXPECT_FALSE(sheetShown());
    EXPECT_TRUE(isShown("signInButton"));
    EXPECT_FALSE(isShown("errorLine"));
}

TEST_F(Card, CancelSignInEndsItFromTheCard) {
    // Once the browser has called back, the sheet is gone and the exchange runs: the card
    // offers the cancel.
    fake.hold();
    click(QStringLiteral("signInButton"));
    callBack();
    settle();
    ASSERT_TRUE(account->busy());
    ASSERT_FALSE(sheetShown());
    EXPECT_TRUE(isShown("accountSpinner"));
    click(QStringLiteral("cancelSignInButton"));
    // Cancelling takes effect without any wait: busy is already false when it is checked straight
    // after the click.
    EXPECT_FALSE(account->busy());
    EXPECT_TRUE(isShown("signInButton"));
    EXPECT_FALSE(isShown("errorLine"));
}

TEST_F(Card, AFailedSignInShowsItsTextUntilTheNextSignIn) {
    // A 500 reply from the exchange fails the sign-in. The error line shows the model's own error
    // text until the next click on sign-in hides it.
    fake.setReply(FakeSignInService::exchangePath, {500, "{}"});
    click(QStringLiteral("signInButton"));
    callBack();
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !account->busy(); }));
    settle();
    EXPECT_TRUE(isShown("signInButton"));
    ASSERT_TRUE(isShown("errorLine"));
    EXPECT_EQ(text("errorLabel"), account->error());
    EXPECT_FALSE(account->error().isEmpty());

    snapshot(QStringLiteral("Failed"));
    click(QStringLiteral("signInButton"));
    EXPECT_FALSE(isShown("errorLine"));
}

/// The widths the card takes in the sidebar (205 to 260 wide, 12 of margin on each side).
const qreal sidebarWidths[] = {181, 196, 236};

TEST_F(Card, WhileSigningInTheLabelStaysAndTheButtonKeepsThePadding) {
    fake.hold();
    click(QStringLiteral("signInButton"));
    callBack();
    settle();
    ASSERT_TRUE(account->busy());
    // At each width the label must not be truncated, and the cancel button must stay at least 14
    // inside the left, right and bottom edges. For example, at 181 wide its right edge may reach
    // at most 167.
    for (const qreal width : sidebarWidths) {
        SCOPED_TRACE(width);
        view->setWidth(width);
        settle();
        auto* label = qobject_cast<QQuickItem*>(named(QStringLiteral("accountLabel")));
        ASSERT_TRUE(label);
        EXPECT_FALSE(label->property("truncated").toBool());
        EXPECT_GE(label->width(), label->implicitWidth());
        auto* cancel = qobject_cast<QQuickItem*>(named(QStringLiteral("cancelSignInButton")));
        ASSERT_TRUE(cancel && cancel->isVisible());
        const QRectF box = cancel->mapRectToItem(view.get(), QRectF(0, 0, cancel->width(), cancel->height()));
        EXPECT_GE(box.left(), 14);
        EXPECT_LE(box.right(), width - 14);
        EXPECT_LE(box.bottom(), view->height() - 14);
        EXPECT_TRUE(isShown(QStringLiteral("accountSpinner")));
    }
}

TEST_F(Card, TheAddressTakesTheCardsWidthWithTheWholeOfItInTooltipNameAndDescription) {
    click(QStringLiteral("signInButton"));
    callBack();
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !account->busy(); }));
    const QString address = session["email"].toString();
    for (const qreal width : sidebarWidths) {
        SCOPED_TRACE(width);
        view->setWidth(width);
        settle();
        auto* label = qobject_cast<QQuickItem*>(named(QStringLiteral("accountLabel")));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->property("text").toString(), address);
        // Padding 14 on each side, the symbol (16) and its spacing (6) beside the label.
        EXPECT_GE(label->width(), width - 2 * 14 - 16 - 6 - 1) << "the label has the card's width";
        EXPECT_EQ(QQmlProperty::read(label, QStringLiteral("ToolTip.text"), qmlContext(label)).toString(),
                  address);
        EXPECT_EQ(
            QQmlProperty::read(label, QStringLiteral("Accessible.description"), qmlContext(label)).toString(),
            address);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), address) << "a screen reader reads the whole address";
        // The pointer over the address shows the tooltip, after its delay.
        QTest::mouseMove(window.get(), QPoint(1, 1));
        QTest::mouseMove(window.get(),
                         label->mapToScene(QPointF(label->width() / 2, label->height() / 2)).toPoint());
        // The tooltip appears only after its delay, so the check waits instead of reading the
        // property once.
        EXPECT_TRUE(ModelTesting::waitUntil([&] {
            return QQmlProperty::read(label, QStringLiteral("ToolTip.visible"), qmlContext(label)).toBool();
        }));
    }
}

TEST_F(Card, SignOutStaysEnabledWhileASignInRuns) {
    click(QStringLiteral("signInButton"));
    callBack();
    ASSERT_TRUE(ModelTesting::waitUntil([&] { return !account->busy(); }));
    account->signIn();
    settle();
    // If signIn() starts nothing while already signed in, there is nothing to check, so the test
    // is skipped rather than failed.
    if (!account->busy())
        GTEST_SKIP() << "the account model starts no sign-in while signed in";
    EXPECT_TRUE(isShown("accountSpinner"));
    EXPECT_TRUE(isShown("signOutButton"));
    EXPECT_TRUE(read("signOutButton", "enabled").toBool());
}

} // namespace
