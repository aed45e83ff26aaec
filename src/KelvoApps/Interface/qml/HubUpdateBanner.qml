// The hub update banner above the main column's screens; empty while no hub update is
// available. Owned by the library views.
import QtQuick

Item {
    required property var model

    implicitHeight: 0
}
