#pragma once

#include "MatchInfo.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Finds the address of a song's 30-second preview in the public music catalogue's search service:
// first a lookup by the song's catalogue identifier, then, when that gives nothing, a text search
// for "artist title" that takes the one hit it asks for. Never fails: every failure (no network, an
// error status, an unexpected answer, no hit) gives nothing, and nothing is logged.
//
// The service's address is the setting MURVANE_LOOKUP_URL when it is acceptable (https, or http
// to a loopback host), else the public service. Query values are percent-encoded query items, so
// an identifier cannot add items or change the path. Only http and https preview addresses are
// taken: anything else in the answer counts as no preview.
namespace PreviewLookup {

// The public service, used when MURVANE_LOOKUP_URL is not set or not acceptable.
inline constexpr char kDefaultServiceURL[] = "https://itunes.apple.com";
// Bound of each request: a lookup must not hold the player in its loading state indefinitely.
inline constexpr int kRequestTimeoutMs = 15000;

// The service address now in force.
QUrl serviceURL();

// `service` + "/lookup?id=<id>"; nothing when the identifier is absent or empty.
std::optional<QUrl> lookupURL(const QUrl &service, const MatchInfo &info);
// `service` + "/search?term=<artist title>&entity=song&limit=1".
std::optional<QUrl> searchURL(const QUrl &service, const MatchInfo &info);
// The first result's "previewUrl" of an answer body; nothing for anything else.
std::optional<QUrl> firstPreview(const QByteArray &body);

// The preview address for `info`, asked of `service` through `session` (on the session's thread).
QCoro::Task<std::optional<QUrl>> previewURL(MatchInfo info, QNetworkAccessManager *session, QUrl service);

// The lookup function the preview player takes: previewURL over `session` and serviceURL().
std::function<QCoro::Task<std::optional<QUrl>>(MatchInfo)> function(QNetworkAccessManager *session);

} // namespace PreviewLookup
