// The library window used by keyboard alone, with real key events on the real window: the
// sidebar's rows, the list (which keeps the focused row in view), a sheet and the App Store.
#include "ShellFixture.h"

#include <QPointer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QTest>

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

    static void activate(QQuickWindow* target) {
        target->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(target));
    }

    static QString focusedName(QQuickWindow* in) {
        QQuickItem* item = in->activeFocusItem();
        return item ? item->objectName() : QString();
    }
    QString focused() { return focusedName(window()); }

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
    QQuickItem* sidebar = item("sidebarScroller");
    ASSERT_TRUE(sidebar);
    EXPECT_TRUE(whollyInside(window()->activeFocusItem(), sidebar)) << "the sidebar scrolls to it";
    for (int step = 0; step < 12; ++step)
        key(Qt::Key_Up);
    EXPECT_EQ(focused(), "row-All apps");
    key(Qt::Key_Return);
    EXPECT_EQ(shellModel().section(), "All apps");

    // The list: tabbing through every row keeps the focused one in view.
    QQuickItem* list = item("appList");
    ASSERT_TRUE(list);
    int rowsVisited = 0;
    bool allShown = true;
    const auto inList = [&](QQuickItem* focusedItem) {
        if (!list->isAncestorOf(focusedItem))
            return;
        if (focusedItem->objectName() == "selectButton")
            ++rowsVisited;
        if (!whollyInside(focusedItem, list)) {
            allShown = false;
            ADD_FAILURE() << focusedItem->objectName().toStdString() << " is out of view";
        }
    };
    ASSERT_TRUE(tabUntil([&] { return rowsVisited == 8; }, false, inList));
    EXPECT_TRUE(allShown);
    EXPECT_GT(list->property("contentY").toReal(), 0) << "the list scrolled";

    // A sheet: Space opens the focused app's details, Tab moves inside, Escape closes it.
    AppRecord* shownRecord = nullptr;
    for (AppRecord* record : shellModel().records())
        if (QStringLiteral("View ") + record->app().name ==
            QQmlProperty::read(window()->activeFocusItem(), "Accessible.name",
                               qmlContext(window()->activeFocusItem()))
                .toString())
            shownRecord = record;
    ASSERT_TRUE(shownRecord);
    key(Qt::Key_Space);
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

    // The App Store: back to the sidebar, down to its row, then its own controls.
    activate(window());
    ASSERT_TRUE(tabUntil([&] { return focused().startsWith("row-"); }, true));
    EXPECT_EQ(focused(), "row-All apps");
    for (int step = 0; step < 3; ++step)
        key(Qt::Key_Down);
    key(Qt::Key_Space);
    ASSERT_EQ(shellModel().section(), "App Store");
    ASSERT_TRUE(tabUntil([&] { return focused() == "platform-iPad"; }));
    key(Qt::Key_Space);
    QObject* screen = item("mainColumn")->property("item").value<QObject*>();
    ASSERT_TRUE(screen);
    QObject* store = screen->property("store").value<QObject*>();
    EXPECT_EQ(store->property("platformIndex").toInt(), 3);
    ASSERT_TRUE(tabUntil([&] { return focused() == "appStoreSearch"; }));
    for (const char letter : std::string("zebra"))
        QTest::keyClick(window(), letter);
    EXPECT_EQ(store->property("search").toString(), "zebra");
    EXPECT_EQ(store->property("count").toInt(), 0);
}

} // namespace
