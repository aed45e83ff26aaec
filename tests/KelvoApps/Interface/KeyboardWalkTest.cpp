// The library window used by keyboard alone, with real key events on the real window: the
// menus, the sidebar's rows, the list and the grid (each one tab stop, arrows between rows and
// cards, the focused one kept in view), the segments, a menu, a sheet and the App Store; and
// after a menu or sheet closes, the focus ring back on the control that opened it.
#include "ShellFixture.h"

#include <QColor>
#include <QPointer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

using ModelTesting::waitUntil;

class KeyboardWalk : public InterfaceTest::Shell {
public:
    void SetUp() override {
        Shell::SetUp();
        KelvoApps::AppStoreCatalog::replaceSharedForTesting(AppStoreListing::decodeList(R"([
            {"id": 1, "name": "Kelvo Notes", "summary": "Notes.", "platforms": ["mac"]},
            {"id": 2, "name": "Kelvo Scan", "summary": "Scans.", "platforms": ["iphone", "ipad"]}])"));
        // More apps than a short window shows.
        QList<CatalogApp> apps;
        for (const char* id : {"audio", "image", "video", "pdf", "notes", "clips", "scan", "sketch"}) {
            apps.append(app(id, QStringLiteral("Kelvo ") + id));
            publish(id, release("1.0"));
        }
        writeCatalog(apps);
    }

    void startActive() {
        start();
        ASSERT_TRUE(waitUntil([&] { return shellModel().lastChecked() && !shellModel().checking(); }));
        window()->resize(960, 640);
        activate(window());
    }

    /// Gives `target` the keyboard. A sheet counts as active while its parent window has the
    /// keyboard, so the wait is for the focus window itself.
    static void activate(QQuickWindow* target) {
        target->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == target; }));
    }

    static QString focusedName(QQuickWindow* in) {
        QQuickItem* item = in->activeFocusItem();
        return item ? item->objectName() : QString();
    }
    QString focused() { return focusedName(window()); }
    QQuickItem* focusedItem() { return window()->activeFocusItem(); }
    /// Whether the focused control shows its focus ring.
    bool ringShown() { return focusedItem() && focusedItem()->property("visualFocus").toBool(); }

    QObject* menu(const char* name) { return window()->findChild<QObject*>(name); }
    static bool isOpen(QObject* menu) { return menu && menu->property("visible").toBool(); }
    /// Closes the help sheet as a user does, with Escape, and comes back to the window.
    void closeHelp() {
        QPointer<QQuickWindow> help = shownSheet("helpSheet");
        ASSERT_TRUE(help);
        activate(help);
        QTest::keyClick(help, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !help || !help->isVisible(); }));
        activate(window());
    }
    static QQuickItem* rowOf(QQuickItem* item) {
        while (item && item->objectName() != "appRow")
            item = item->parentItem();
        return item;
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, QQuickWindow* in = nullptr) {
        QTest::keyClick(in ? in : window(), key, modifiers);
        QCoreApplication::processEvents();
    }

    /// Presses Tab (or Shift+Tab) until `reached` holds, at most 60 times; each time the focus
    /// moves, `visit` sees the focused item.
    bool tabUntil(const std::function<bool()>& reached, bool backwards = false,
                  const std::function<void(QQuickItem*)>& visit = {}) {
        for (int presses = 0; presses < 60 && !reached(); ++presses) {
            key(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
            if (visit && window()->activeFocusItem())
                visit(window()->activeFocusItem());
        }
        return reached();
    }

    /// Whether `item` lies wholly inside `view`'s visible area.
    static bool whollyInside(QQuickItem* item, QQuickItem* view) {
        const QRectF shown(0, 0, view->width(), view->height());
        return shown.contains(item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height())));
    }
};

TEST_F(KeyboardWalk, SidebarListSheetAndAppStore) {
    startActive();

    // The sidebar: one tab stop, Up and Down move, Return and Space choose.
    ASSERT_TRUE(tabUntil([&] { return focused().startsWith("row-"); }));
    EXPECT_EQ(focused(), "row-All apps") << "the current row is the sidebar's tab stop";
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), "row-Installed");
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), "row-App Store");
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), "row-Updates");
    EXPECT_EQ(shellModel().section(), "All apps") << "moving does not choose";
    key(Qt::Key_Return);
    EXPECT_EQ(shellModel().section(), "Updates");
    key(Qt::Key_Up);
    key(Qt::Key_Space);
    EXPECT_EQ(shellModel().section(), "Installed");
    for (int step = 0; step < 12; ++step)
        key(Qt::Key_Down);
    EXPECT_EQ(focused(), "row-Utilities") << "the last collection is reached";
    key(Qt::Key_Return);
    EXPECT_EQ(shellModel().section(), "Utilities");
    QQuickItem* sidebar = item("sidebar");
    ASSERT_TRUE(sidebar);
    EXPECT_TRUE(whollyInside(window()->activeFocusItem(), sidebar)) << "the sidebar scrolls to it";
    for (int step = 0; step < 12; ++step)
        key(Qt::Key_Up);
    EXPECT_EQ(focused(), "row-All apps");
    key(Qt::Key_Return);
    EXPECT_EQ(shellModel().section(), "All apps");

    // The list: one tab stop, the first row; Down moves through every row and keeps each in view.
    QQuickItem* list = item("appList");
    ASSERT_TRUE(list);
    ASSERT_TRUE(tabUntil([&] { return list->isAncestorOf(focusedItem()); }));
    EXPECT_EQ(focused(), "selectButton");
    EXPECT_EQ(list->property("currentIndex").toInt(), 0) << "Tab lands on the first row";
    EXPECT_TRUE(ringShown());
    for (int row = 1; row < 8; ++row) {
        key(Qt::Key_Down);
        EXPECT_EQ(list->property("currentIndex").toInt(), row);
        EXPECT_EQ(focused(), "selectButton");
        EXPECT_TRUE(ringShown());
        EXPECT_TRUE(whollyInside(focusedItem(), list)) << "row " << row << " is out of view";
    }
    key(Qt::Key_Down);
    EXPECT_EQ(list->property("currentIndex").toInt(), 7) << "the last row stays";
    EXPECT_GT(list->property("contentY").toReal(), 0) << "the list scrolled";
    for (int row = 0; row < 3; ++row)
        key(Qt::Key_Up);
    EXPECT_EQ(list->property("currentIndex").toInt(), 4);
    EXPECT_TRUE(whollyInside(focusedItem(), list));
    EXPECT_TRUE(ringShown()) << "Up keeps the ring";

    // A sheet: Return opens the focused app's details, Tab moves inside, Escape closes it.
    QQuickItem* focusedRow = focusedItem();
    AppRecord* shownRecord = nullptr;
    for (AppRecord* record : shellModel().records())
        if (record->app().name ==
            QQmlProperty::read(focusedRow, "Accessible.name", qmlContext(focusedRow)).toString())
            shownRecord = record;
    ASSERT_TRUE(shownRecord);
    key(Qt::Key_Return);
    EXPECT_EQ(shellModel().selected(), shownRecord);
    // A dismissed sheet is destroyed: held weakly.
    QPointer<QQuickWindow> detail = sheet("detailSheet");
    ASSERT_TRUE(detail);
    ASSERT_TRUE(waitUntil([&] { return detail->isVisible(); }));
    activate(detail);
    QTest::keyClick(detail, Qt::Key_Tab);
    QQuickItem* first = detail->activeFocusItem();
    ASSERT_TRUE(first);
    QTest::keyClick(detail, Qt::Key_Tab);
    EXPECT_NE(detail->activeFocusItem(), first) << "Tab moves within the sheet";
    QTest::keyClick(detail, Qt::Key_Escape);
    EXPECT_EQ(shellModel().selected(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !detail || !detail->isVisible(); }));
    activate(window());
    EXPECT_TRUE(waitUntil([&] { return focusedItem() == focusedRow; })) << "the row that opened the sheet has the focus";
    EXPECT_TRUE(ringShown()) << "and its ring";
    // A sheet opened with the mouse, from the row below, leaves that row without a ring.
    QQuickItem* below = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, below), Q_ARG(int, 5));
    ASSERT_TRUE(below && (below = InterfaceTest::findItem(below, "selectButton")));
    const QPointF centre = below->mapToScene(QPointF(below->width() / 2, below->height() / 2));
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    ASSERT_NE(shellModel().selected(), nullptr);
    detail = shownSheet("detailSheet");
    ASSERT_TRUE(detail);
    activate(detail);
    QTest::keyClick(detail, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !detail || !detail->isVisible(); }));
    activate(window());
    EXPECT_TRUE(waitUntil([&] { return focusedItem() == below; }));
    EXPECT_FALSE(ringShown());

    // The App Store: back to the sidebar, down to its row, then its own controls.
    ASSERT_TRUE(tabUntil([&] { return focused().startsWith("row-"); }, true));
    EXPECT_EQ(focused(), "row-All apps");
    for (int step = 0; step < 3; ++step)
        key(Qt::Key_Down);
    key(Qt::Key_Space);
    ASSERT_EQ(shellModel().section(), "App Store");
    ASSERT_TRUE(tabUntil([&] { return focused().startsWith("platform-"); }));
    EXPECT_EQ(focused(), "platform-All") << "the chosen segment is the picker's tab stop";
    for (int step = 0; step < 3; ++step)
        key(Qt::Key_Right);
    EXPECT_EQ(focused(), "platform-iPad");
    EXPECT_TRUE(ringShown());
    key(Qt::Key_Space);
    QObject* screen = item("mainColumn")->property("item").value<QObject*>();
    ASSERT_TRUE(screen);
    QObject* store = screen->property("store").value<QObject*>();
    EXPECT_EQ(store->property("platformIndex").toInt(), 3);
    // A card's QR popover: Return opens it, Tab reaches its button, Escape closes it, the
    // ring comes back.
    ASSERT_TRUE(tabUntil([&] { return focused() == "appStoreQRButton"; }));
    QQuickItem* qrButton = focusedItem();
    key(Qt::Key_Return);
    auto* popover = qrButton->findChild<QObject*>("appStoreQRPopover");
    ASSERT_TRUE(waitUntil([&] { return isOpen(popover); }));
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "appStoreCopyLink") << "Tab reaches the popover's button";
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !isOpen(popover); }));
    EXPECT_TRUE(waitUntil([&] { return focusedItem() == qrButton && ringShown(); }));
    ASSERT_TRUE(tabUntil([&] { return focused() == "appStoreSearch"; }));
    for (const char letter : std::string("zebra"))
        QTest::keyClick(window(), letter);
    EXPECT_EQ(store->property("search").toString(), "zebra");
    EXPECT_EQ(store->property("count").toInt(), 0);
}

TEST_F(KeyboardWalk, F10AltAndTheArrowsReachEveryMenuAndF1OpensHelp) {
    startActive();
    QObject* application = menu("applicationMenu");
    QObject* help = menu("helpMenu");
    ASSERT_TRUE(application && help);

    key(Qt::Key_F1);
    EXPECT_TRUE(shellModel().showHelp()) << "F1 opens Help";
    closeHelp();

    key(Qt::Key_F10);
    ASSERT_TRUE(waitUntil([&] { return isOpen(application); })) << "F10 opens the first menu";
    key(Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return isOpen(help) && !isOpen(application); })) << "Right moves to the next";
    key(Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return isOpen(application) && !isOpen(help); }));
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !isOpen(application); }));

    key(Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return isOpen(help); })) << "Alt+H opens Help";
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !isOpen(help); }));
    key(Qt::Key_K, Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return isOpen(application); })) << "Alt+K opens the application menu";
    key(Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return isOpen(help); }));
    // Its first item, "Kelvo Hub Help", by Down and Return.
    key(Qt::Key_Down);
    EXPECT_EQ(help->property("currentIndex").toInt(), 0);
    key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return shellModel().showHelp(); }));
    EXPECT_FALSE(isOpen(help));
}

/// How far apart two colours are, in the largest of their channels (0 to 255).
int distance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

/// `over` painted on `under`.
QColor blended(const QColor& over, const QColor& under) {
    const qreal alpha = over.alphaF();
    return QColor::fromRgbF(over.redF() * alpha + under.redF() * (1 - alpha),
                            over.greenF() * alpha + under.greenF() * (1 - alpha),
                            over.blueF() * alpha + under.blueF() * (1 - alpha));
}

TEST_F(KeyboardWalk, ARowsButtonsAndMenuByKeyboardAndTheRingComesBack) {
    startActive();
    QQuickItem* list = item("appList");
    ASSERT_TRUE(list);
    ASSERT_TRUE(tabUntil([&] { return list->isAncestorOf(focusedItem()); }));
    key(Qt::Key_Down);
    QQuickItem* row = focusedItem();
    EXPECT_EQ(focused(), "selectButton");
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(list->isAncestorOf(focusedItem())) << "the row left behind is no tab stop";
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedItem(), row);

    // Tab reaches the focused row's own controls, then leaves the list.
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "installButton");
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "actionsMenu");
    QQuickItem* menuButton = focusedItem();
    EXPECT_EQ(rowOf(menuButton), rowOf(row)) << "the controls of the focused row";
    key(Qt::Key_Tab);
    EXPECT_FALSE(list->isAncestorOf(focusedItem())) << "the other rows are no tab stops";
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focusedItem(), menuButton);

    // Return opens the actions menu; the arrows show the current item; Escape brings the
    // focus and its ring back.
    key(Qt::Key_Return);
    QObject* actions = menuButton->property("menu").value<QObject*>();
    ASSERT_TRUE(waitUntil([&] { return isOpen(actions); }));
    key(Qt::Key_Down);
    const int current = actions->property("currentIndex").toInt();
    ASSERT_GE(current, 0);
    QQuickItem* entry = nullptr;
    QMetaObject::invokeMethod(actions, "itemAt", Q_RETURN_ARG(QQuickItem*, entry), Q_ARG(int, current));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->property("highlighted").toBool());
    const QColor menuColor = actions->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    const QColor band = entry->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    EXPECT_GE(distance(blended(band, menuColor), menuColor), 12) << "the current item stands out";
    key(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !isOpen(actions); }));
    EXPECT_TRUE(waitUntil([&] { return focusedItem() == menuButton && ringShown(); }));
}

TEST_F(KeyboardWalk, TheViewPickerIsOneStopAndTheGridMovesByArrows) {
    startActive();
    ASSERT_TRUE(tabUntil([&] { return focused().endsWith("Segment"); }));
    EXPECT_EQ(focused(), "listSegment");
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), "gridSegment");
    EXPECT_TRUE(ringShown());
    EXPECT_FALSE(shellModel().grid()) << "moving does not choose";
    key(Qt::Key_Return);
    EXPECT_TRUE(shellModel().grid());
    key(Qt::Key_Left);
    key(Qt::Key_Tab);
    EXPECT_FALSE(focused().endsWith("Segment")) << "one tab stop for the picker";

    QQuickItem* grid = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (grid = item("appGrid")) != nullptr; }));
    ASSERT_TRUE(tabUntil([&] { return grid->isAncestorOf(focusedItem()); }));
    EXPECT_EQ(focused(), "detailsButton");
    EXPECT_EQ(grid->property("currentIndex").toInt(), 0);
    const int columns = grid->property("columns").toInt();
    ASSERT_GE(columns, 2);
    key(Qt::Key_Right);
    EXPECT_EQ(grid->property("currentIndex").toInt(), 1);
    key(Qt::Key_Down);
    EXPECT_EQ(grid->property("currentIndex").toInt(), 1 + columns);
    EXPECT_TRUE(whollyInside(focusedItem(), grid));
    key(Qt::Key_Left);
    EXPECT_EQ(grid->property("currentIndex").toInt(), columns);
    EXPECT_TRUE(ringShown());
    QQuickItem* card = focusedItem();
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(grid->isAncestorOf(focusedItem())) << "the cards left behind are no tab stops";
    key(Qt::Key_Tab);
    EXPECT_EQ(focusedItem(), card);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), "installButton") << "Tab reaches the focused card's button";
    key(Qt::Key_Tab);
    EXPECT_FALSE(grid->isAncestorOf(focusedItem())) << "the other cards are no tab stops: " << focused().toStdString()
        << " in card " << focusedItem()->parentItem()->parentItem()->parentItem()->property("index").toInt();
}

} // namespace
