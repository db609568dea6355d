#pragma once

#include <QUrl>
#include <QWebEnginePage>

// The hidden page of the Web Playback device. It stays on the web site: the main frame only loads
// what the device itself asks it to load; links, scripts and redirects that would take it
// elsewhere are refused, new windows are never made, and every permission request (microphone,
// camera, location, notifications, ...) is denied. Frames inside the page load as the SDK needs,
// except frames of the site's own origin, which could reach the main frame's bridge.
class WebPlaybackPage : public QWebEnginePage {
    Q_OBJECT
public:
    // `site` is the web site the page belongs to.
    WebPlaybackPage(QWebEngineProfile *profile, QUrl site, QObject *parent = nullptr);

    // Loads the page text with the site as its base address; the one way the main frame moves.
    void loadPage(const QString &html);

    // Whether the main frame now shows a document of the site's origin, the only one whose
    // messages count.
    bool showsSite() const;

    // Same scheme, host and port.
    static bool sameOrigin(const QUrl &a, const QUrl &b);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;

private:
    QUrl m_site;
    // Set while a load the device asked for has not reached its navigation check.
    bool m_ownLoadPending = false;
};
