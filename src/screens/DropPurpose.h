#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// What a drop on a tab does, and the placeholder that says so while a drag hovers.
class DropPurpose : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    enum Purpose { None = -1, Identify, Library };
    Q_ENUM(Purpose)

    // "waveform.badge.magnifyingglass" or "tray.and.arrow.down".
    Q_INVOKABLE static QString symbol(int purpose);
    // "Drop to identify" or "Drop to add to your library".
    Q_INVOKABLE static QString title(int purpose);
    Q_INVOKABLE static QString subtitle(int purpose);
    // What a drop on a tab of the window does: identify on the listen tab, add to the library on
    // the library tab, nothing elsewhere (`tab` an AppTab value).
    Q_INVOKABLE static int forTab(int tab);
    // Only the local file URLs of a drop, in their order.
    static QList<QUrl> fileUrls(const QList<QUrl> &dropped);
    // The same for the URLs (or their texts) of a drop in QML.
    Q_INVOKABLE static QList<QUrl> fileUrls(const QVariantList &dropped);
};
