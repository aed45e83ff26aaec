import QtQuick
import KelvoApps

// Read-only text the user can select and copy.
TextEdit {
    readOnly: true
    selectByMouse: true
    selectByKeyboard: true
    wrapMode: TextEdit.Wrap
    textFormat: TextEdit.PlainText
    selectionColor: Brand.faded(Brand.accent, 0.35)
    selectedTextColor: Brand.ink
    activeFocusOnTab: false
    // Qt 6.4 puts a text edit into the accessibility tree only when it declares itself.
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.readOnly: true
    Accessible.focusable: false
}
