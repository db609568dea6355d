import QtQuick
import Murvane.Screens

// The title block of the window toolbar: "Murvane" and, when the build has one, its version.
Column {
    id: title
    property string versionText: ""

    spacing: 0
    leftPadding: 8
    rightPadding: 8

    Text {
        objectName: "appTitle"
        text: "Murvane"
        textFormat: Text.PlainText
        font: Theme.font("title2", Font.DemiBold)
        color: Theme.primary
        maximumLineCount: 1
    }
    Text {
        objectName: "appVersion"
        visible: title.versionText !== ""
        text: title.versionText
        textFormat: Text.PlainText
        font: Theme.systemFont(10)
        color: Theme.opacity(Theme.secondary, 0.8 * Theme.secondary.a)
        maximumLineCount: 1
    }
}
