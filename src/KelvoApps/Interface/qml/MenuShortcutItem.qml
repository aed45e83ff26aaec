import QtQuick
import QtQuick.Controls
import KelvoApps

// A menu item that shows its action's shortcut at its right edge, as desktop menus do.
BrandMenuItem {
    id: item

    /// The shortcut as written in the action ("Ctrl+Q"), or "" without one.
    readonly property string shortcutText: item.action && item.action.shortcut ? String(item.action.shortcut) : ""

    rightPadding: item.horizontalPadding + (item.shortcutText !== "" ? shortcutLabel.implicitWidth + 24 : 0)

    Label {
        id: shortcutLabel
        objectName: "shortcutText"
        anchors.right: parent.right
        anchors.rightMargin: item.horizontalPadding
        anchors.verticalCenter: parent.verticalCenter
        visible: item.shortcutText !== ""
        text: item.shortcutText
        font: item.font
        color: item.textColor
        opacity: item.enabled ? 0.7 : 0.4
    }
}
