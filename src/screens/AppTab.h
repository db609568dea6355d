#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The four screens of the main window, in the order of their buttons in the bottom tab bar. In
// QML the values read AppTabInfo.listen, AppTabInfo.history, AppTabInfo.library, AppTabInfo.files.
namespace AppTabs {
Q_NAMESPACE

enum class AppTab { listen, history, library, files };
Q_ENUM_NS(AppTab)

} // namespace AppTabs

using AppTab = AppTabs::AppTab;

// The fixed texts and symbols of each tab, as the bar shows them.
class AppTabInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QList<int> all READ allValues CONSTANT)
    Q_PROPERTY(int listen READ listenValue CONSTANT)
    Q_PROPERTY(int history READ historyValue CONSTANT)
    Q_PROPERTY(int library READ libraryValue CONSTANT)
    Q_PROPERTY(int files READ filesValue CONSTANT)

public:
    using QObject::QObject;

    static QList<AppTab> allCases();
    // "Listen", "History", "Library", "Local folder".
    static QString title(AppTab tab);
    // The design's symbol name: "waveform", "clock.arrow.circlepath", "music.note.list", "folder".
    static QString symbol(AppTab tab);
    // "tab-" followed by the title, spaces kept.
    static QString identifier(AppTab tab);

    QList<int> allValues() const;
    Q_INVOKABLE QString titleOf(int tab) const { return title(static_cast<AppTab>(tab)); }
    Q_INVOKABLE QString symbolOf(int tab) const { return symbol(static_cast<AppTab>(tab)); }
    Q_INVOKABLE QString identifierOf(int tab) const { return identifier(static_cast<AppTab>(tab)); }

    static int listenValue() { return static_cast<int>(AppTab::listen); }
    static int historyValue() { return static_cast<int>(AppTab::history); }
    static int libraryValue() { return static_cast<int>(AppTab::library); }
    static int filesValue() { return static_cast<int>(AppTab::files); }
};
