#pragma once

#include <QObject>
#include <QString>

// The application-wide notices between parts that do not know each other. One instance, made by
// the application and handed to those that post or observe; each signal stands for one named
// notice.
class AppNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr const char *kListenRequested = "com.quenharbor.murvane.listenRequested";
    static constexpr const char *kExternalMatch = "com.quenharbor.murvane.externalMatch";
    static constexpr const char *kLibraryChanged = "com.quenharbor.murvane.libraryChanged";

signals:
    // Start listening from a shortcut.
    void listenRequested();
    // A match arrived from outside: ExternalMatches' pending list grew.
    void externalMatchArrived();
    // Files were added to the music library (or adding them failed); `text` is the line to show.
    void libraryChanged(const QString &text, bool isError);
};
