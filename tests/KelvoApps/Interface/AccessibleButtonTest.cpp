// The buttons as assistive technology sees them: their names, Press acting as a click,
// Toggle on switches, and disabled buttons reported disabled and left alone.
#include "QmlHarness.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A window whose `pressed` string collects a tag from each handler that runs, so a test can read
// which control reacted and how many times. Pressing the grid segment appends "segment1 " because
// its index is 1. The disabled button's handler would append "disabled ", so an empty log shows
// that no click went through.
const QByteArray scene = R"(
    import QtQuick
    import QtQuick.Controls.Basic
    import KelvoApps
    BrandWindow {
        id: scene
        property string pressed
        width: 400
        height: 400
        Column {
            BorderedButton { objectName: "bordered"; text: "Check for Kelvo Hub Updates"; onClicked: scene.pressed += "bordered " }
            ProminentButton { objectName: "disabled"; text: "Install"; enabled: false; onClicked: scene.pressed += "disabled " }
            PlainSymbolButton { objectName: "symbol"; symbol: "xmark"; accessibleName: "Clear search"; onClicked: scene.pressed += "symbol " }
            LinkButton { objectName: "link"; text: "Visit website"; onClicked: scene.pressed += "link " }
            SegmentedPicker {
                width: 100
                segments: [{ symbol: "list.bullet", name: "List", objectName: "list" },
                           { symbol: "square.grid.2x2", name: "Grid", objectName: "grid" }]
                onPicked: index => scene.pressed += "segment" + index + " "
            }
            BrandSwitch { objectName: "switch"; text: "Automatically update my apps"; onToggled: scene.pressed += "switch" + checked + " " }
            Button { objectName: "stock"; text: "Stock"; onClicked: scene.pressed += "stock " }
            // Named after its text, as Qt names a control while a screen reader runs.
            BorderedButton { objectName: "mnemonic"; text: "Quit && &Update"; Accessible.name: text; onClicked: scene.pressed += "mnemonic " }
            BorderedButton { objectName: "named"; text: "Q"; Accessible.name: "Quit & Update"; onClicked: scene.pressed += "named " }
        }
    })";

// One row of the table: the objectName to look up, the expected accessible name and role, and
// whether the control is enabled, which sets both the expected disabled state and the expected
// focusable state. The last field is the text `pressed` should hold after a Press action.
struct ButtonCase {
    const char* object;
    QString name;
    QAccessible::Role role;
    bool enabled;
    QString pressed;
};

// Each test builds the scene in a fresh harness and waits until the window is exposed, because
// geometry and actions are checked on a window that is shown.
class AccessibleButton : public ::testing::Test {
protected:
    void SetUp() override {
        // qobject_cast gives null when the scene's root is not a QQuickWindow, and the assert then
        // fails the setup.
        window = qobject_cast<QQuickWindow*>(harness.create(scene));
        ASSERT_TRUE(window);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Finds the item by objectName under the content item and returns its accessible interface. A
    // missing item is recorded as a failure that names it and returns null, so callers must assert
    // before using the result.
    QAccessibleInterface* accessible(const char* name) {
        QQuickItem* item = InterfaceTest::findItem(window->contentItem(), QString::fromLatin1(name));
        EXPECT_TRUE(item) << name;
        return item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    }
    // Reads the window's `pressed` log and then clears it, so each check sees only what happened
    // since the last read.
    QString pressed() {
        const QString value = window->property("pressed").toString();
        window->setProperty("pressed", QString());
        return value;
    }

    InterfaceTest::QmlHarness harness;
    QQuickWindow* window = nullptr;
};

TEST_F(AccessibleButton, EveryButtonHasANamePressActsAndDisabledOnesSaySoAndStayStill) {
    // The grid row expects "segment1 " because grid is the second entry in `segments`. The
    // mnemonic and named rows both expect "Quit & Update". The mnemonic button gets it from its
    // text, with "&&" read as "&" and the lone "&" dropped. The named button gets it from
    // Accessible.name, which overrides its text "Q".
    const ButtonCase cases[] = {
        {"bordered", "Check for Kelvo Hub Updates", QAccessible::Button, true, "bordered "},
        {"disabled", "Install", QAccessible::Button, false, ""},
        {"symbol", "Clear search", QAccessible::Button, true, "symbol "},
        {"link", "Visit website", QAccessible::Link, true, "link "},
        {"grid", "Grid", QAccessible::PageTab, true, "segment1 "},
        {"stock", "Stock", QAccessible::Button, true, "stock "},
        {"mnemonic", "Quit & Update", QAccessible::Button, true, "mnemonic "},
        {"named", "Quit & Update", QAccessible::Button, true, "named "},
    };
    for (const ButtonCase& c : cases) {
        QAccessibleInterface* button = accessible(c.object);
        ASSERT_TRUE(button) << c.object;
        EXPECT_EQ(button->text(QAccessible::Name), c.name) << c.object;
        EXPECT_EQ(button->role(), c.role) << c.object;
        EXPECT_EQ(button->state().disabled, !c.enabled) << c.object;
        // Focusable follows enabled, so keyboard focus never stops on a disabled button.
        EXPECT_EQ(button->state().focusable, c.enabled) << c.object << ": a disabled button is no stop";
        EXPECT_FALSE(button->rect().isEmpty()) << c.object;
        ASSERT_TRUE(button->actionInterface()) << c.object;
        EXPECT_TRUE(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // Press is sent to every row, including the disabled one, whose expected log stays empty.
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Reading through pressed() also clears the log, so the next row starts from an empty
        // string.
        EXPECT_EQ(pressed(), c.pressed) << c.object;
    }
}

TEST_F(AccessibleButton, ASwitchTogglesOncePerActionAndTellsItsOwner) {
    QAccessibleInterface* control = accessible("switch");
    ASSERT_TRUE(control);
    ASSERT_TRUE(control->actionInterface());
    EXPECT_TRUE(control->state().checkable);
    EXPECT_FALSE(control->state().checked);
    // Toggle switches the control on and its handler logs "switchtrue ". The Press that follows
    // switches it back off and logs "switchfalse ". So each action flips the switch exactly once.
    control->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(pressed(), "switchtrue ");
    EXPECT_TRUE(control->state().checked);
    control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed(), "switchfalse ");
}

TEST_F(AccessibleButton, AButtonSitsInTheTreeUnderItsWindow) {
    QAccessibleInterface* button = accessible("bordered");
    ASSERT_TRUE(button);
    QAccessibleInterface* above = button->parent();
    ASSERT_TRUE(above);
    bool listed = false;
    // The button counts as listed only if one of its parent's children is the same interface
    // pointer that was queried for the button.
    for (int index = 0; index < above->childCount(); ++index)
        listed = listed || above->child(index) == button;
    EXPECT_TRUE(listed);
    // The button must report the window that the scene created, not some other window.
    EXPECT_EQ(button->window(), window);
}

} // namespace
