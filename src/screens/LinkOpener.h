#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The one way the screens open outside links. Each call site allows only the schemes it needs:
// web pages (buy links, store searches) http and https; a Spotify address "spotify:" or https.
// Anything else is refused and logged, never handed to the desktop. Image sources taken from
// outside data (cover art, avatars) are http or https too; anything else shows the placeholder.
// A link the desktop then does not open (nothing on the computer opens "spotify:" links, say) is
// told to the failure sink, which the window makes its notice.
class LinkOpener : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    // Hands a URL to the desktop and tells `done` whether it was opened (possibly later).
    using Open = std::function<void(const QUrl &, std::function<void(bool opened)> done)>;
    using FailureSink = std::function<void(const QString &message)>;

    explicit LinkOpener(QObject *parent = nullptr);

    // `text` parsed strictly as a URL whose scheme is one of `schemes` (lower case) and that has a
    // host when the scheme is http or https; invalid otherwise.
    static QUrl allowed(const QString &text, const QStringList &schemes);
    static QUrl webLink(const QString &text);
    static QUrl spotifyLink(const QString &text);

    // The address an image view may load: an http or https URL, else the empty string.
    Q_INVOKABLE static QString imageSource(const QString &text);

    // Open a web page (http, https) or a Spotify address (spotify:, https); true when handed to
    // the desktop (whether it opens there is told to the failure sink).
    Q_INVOKABLE bool openWeb(const QString &text) const;
    Q_INVOKABLE bool openSpotify(const QString &text) const;

    // Where the line about a link the desktop did not open goes; process-wide, as the program has
    // one window. None drops it.
    static void setFailureSink(FailureSink sink);

    // Replaces the desktop handler (tests record the links instead); none puts it back.
    // Process-wide.
    static void setOpenerForTesting(Open open);

private:
    static bool hand(const QUrl &url, const QString &text, const char *site);
};
