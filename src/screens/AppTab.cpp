/*
 * Supplies the fixed order, titles, symbols and identifiers of the tabs, each computed from the
 * enum value without stored state.
 */
#include "AppTab.h"

QList<AppTab> AppTabInfo::allCases()
{
    return { AppTab::listen, AppTab::history, AppTab::library, AppTab::files };
}

QString AppTabInfo::title(AppTab tab)
{
    switch (tab) {
    case AppTab::listen:
        return QStringLiteral("Listen");
    case AppTab::history:
        return QStringLiteral("History");
    case AppTab::library:
        return QStringLiteral("Library");
    case AppTab::files:
        return QStringLiteral("Local folder");
    }
    // Reached when QML passes an int that matches no tab, since titleOf() casts it unchecked.
    return {};
}

QString AppTabInfo::symbol(AppTab tab)
{
    switch (tab) {
    case AppTab::listen:
        return QStringLiteral("waveform");
    case AppTab::history:
        return QStringLiteral("clock.arrow.circlepath");
    case AppTab::library:
        return QStringLiteral("music.note.list");
    case AppTab::files:
        return QStringLiteral("folder");
    }
    return {};
}

QString AppTabInfo::identifier(AppTab tab)
{
    // Built from the title, so rewording a title changes the identifier too: files gives
    // "tab-Local folder".
    return QStringLiteral("tab-") + title(tab);
}

QList<int> AppTabInfo::allValues() const
{
    QList<int> values;
    for (const AppTab tab : allCases())
        values.append(static_cast<int>(tab));
    return values;
}
