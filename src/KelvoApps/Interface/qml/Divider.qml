// A hairline between parts of a view, the same wherever it stands.
import QtQuick
import KelvoApps

Rectangle {
    implicitWidth: 1
    implicitHeight: 1
    color: Brand.faded(Brand.wash, 0.12)
}
