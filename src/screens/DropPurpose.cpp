/*
 * Maps a tab to a purpose, and a purpose to the placeholder's symbol and texts; it also filters a
 * drop down to local files. Everything is static and keeps no state, and purposes travel as plain
 * integers, so None and unknown numbers give empty texts.
 */
#include "DropPurpose.h"

#include "AppTab.h"

QString DropPurpose::symbol(int purpose)
{
    switch (purpose) {
    case Identify:
        return QStringLiteral("waveform.badge.magnifyingglass");
    case Library:
        return QStringLiteral("tray.and.arrow.down");
    }
    return {};
}

QString DropPurpose::title(int purpose)
{
    switch (purpose) {
    case Identify:
        return QStringLiteral("Drop to identify");
    case Library:
        return QStringLiteral("Drop to add to your library");
    }
    return {};
}

QString DropPurpose::subtitle(int purpose)
{
    switch (purpose) {
    case Identify:
        return QStringLiteral("Murvane listens to the file and finds the song.");
    case Library:
        return QStringLiteral("The files go into your music folder and are matched to your tracks.");
    }
    return {};
}

QList<QUrl> DropPurpose::fileUrls(const QList<QUrl> &dropped)
{
    QList<QUrl> files;
    for (const QUrl &url : dropped) {
        if (url.isLocalFile())
            files.append(url);
    }
    return files;
}

QList<QUrl> DropPurpose::fileUrls(const QVariantList &dropped)
{
    QList<QUrl> urls;
    for (const QVariant &item : dropped)
        urls.append(item.typeId() == QMetaType::QUrl ? item.toUrl() : QUrl(item.toString()));
    return fileUrls(urls);
}

int DropPurpose::forTab(int tab)
{
    switch (static_cast<AppTab>(tab)) {
    case AppTab::listen:
        return Identify;
    case AppTab::library:
        return Library;
    case AppTab::history:
    case AppTab::files:
        break;
    }
    // Tabs without a drop action and numbers outside AppTab both end here.
    return None;
}
