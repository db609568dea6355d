#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <optional>

class DevSiteStore;

// One request as the site's endpoints see it: the path split into percent-decoded segments (so
// an identifier holding "/" stays one segment), and the user the session cookie belongs to.
struct SiteRequest {
    QString method;
    QStringList segments;
    QUrlQuery query;
    QByteArray body;
    std::optional<QString> userID;
    QUrl baseUrl;
};

struct SiteReply {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QByteArray location;

    static SiteReply json(int status, const QJsonDocument &document);
    static SiteReply error(int status, const QString &message);
    static SiteReply redirect(const QString &location);
};

// The product web site's endpoints, answered from the store.
SiteReply answerSiteRequest(DevSiteStore &store, const SiteRequest &request);
// The update sources (DevSiteUpdateRoutes.cpp); nothing for a request that is not one of them.
std::optional<SiteReply> answerUpdateRequest(DevSiteStore &store, const SiteRequest &request);
