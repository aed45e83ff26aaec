// The App Store screen of the main column, built anew each time its sidebar row is chosen.
// Owned by the App Store screen.
import QtQuick

Item {
    required property var model
}
