#include "WebPlaybackPage.h"

#include "AppLog.h"

WebPlaybackPage::WebPlaybackPage(QWebEngineProfile *profile, QUrl site, QObject *parent)
    : QWebEnginePage(profile, parent)
    , m_site(std::move(site))
{
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
        [this](const QUrl &origin, Feature feature) {
            appLog(QStringLiteral("web player: refused permission %1 for %2")
                       .arg(int(feature))
                       .arg(origin.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery)));
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
        });
}

void WebPlaybackPage::loadPage(const QString &html)
{
    m_ownLoadPending = true;
    setHtml(html, m_site);
}

bool WebPlaybackPage::showsSite() const
{
    return sameOrigin(url(), m_site);
}

bool WebPlaybackPage::sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.isValid() && b.isValid() && !a.host().isEmpty()
        && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
        == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool WebPlaybackPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (!isMainFrame) {
        // A frame of the site's own origin could call the main frame's functions (the same-origin
        // rule allows it) and so post messages as the page. The SDK's frames come from elsewhere.
        if (!sameOrigin(url, m_site))
            return true;
        appLog(QStringLiteral("web player: refused a frame of the site's own origin: ")
            + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).left(200));
        return false;
    }
    // Our own load reaches this check first (as the data: address of the page text); anything
    // else that would move the main frame comes from a script, a link or a redirect.
    if (m_ownLoadPending && type == NavigationTypeTyped) {
        m_ownLoadPending = false;
        return true;
    }
    appLog(QStringLiteral("web player: refused to leave the page for ")
        + url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).left(200));
    return false;
}

QWebEnginePage *WebPlaybackPage::createWindow(WebWindowType)
{
    appLog(QStringLiteral("web player: refused to open a window"));
    return nullptr;
}
