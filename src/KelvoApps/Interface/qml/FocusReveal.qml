// Keeps the item with the keyboard focus in view inside `flickable`: when tabbing moves the
// focus onto a row or card out of sight, the view scrolls until that row or card, with its
// focus ring, is wholly visible. Place it inside the flickable it watches.
import QtQuick

Item {
    id: reveal

    required property Flickable flickable
    /// Room kept around a revealed item that is not a whole delegate (its focus ring).
    property real margin: 6

    function show(item: Item) {
        const content = reveal.flickable.contentItem;
        let top = item;
        while (top && top.parent !== content)
            top = top.parent;
        if (!top || top === reveal)
            return;
        // A whole row or card when it fits, else just the focused control.
        const whole = top.height <= reveal.flickable.height;
        const shown = whole ? top : item;
        const spare = whole ? 0 : reveal.margin;
        const start = shown.mapToItem(content, 0, 0).y - spare;
        const end = start + shown.height + 2 * spare;
        const view = reveal.flickable;
        let y = view.contentY;
        if (end > y + view.height)
            y = end - view.height;
        if (start < y)
            y = start;
        const lowest = view.originY - view.topMargin;
        const highest = Math.max(lowest, view.originY + view.contentHeight + view.bottomMargin - view.height);
        view.contentY = Math.min(Math.max(y, lowest), highest);
    }

    Connections {
        target: reveal.Window.window
        function onActiveFocusItemChanged() {
            const focused = reveal.Window.activeFocusItem;
            if (focused)
                reveal.show(focused);
        }
    }
}
