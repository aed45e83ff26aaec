// The library screens of the main column, below the toolbar and the hub update banner:
// header, list or grid, and footer. Owned by the library views.
import QtQuick

Item {
    required property var model
}
