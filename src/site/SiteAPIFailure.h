#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The failures of the web site client: thrown by every request and shown through
// SiteAPI::userMessage. Two failures are equal when kind and payload are equal.
class SiteAPIFailure : public std::exception
{
public:
    enum class Kind {
        server,              // a status no rule claims (0 when the answer was not HTTP)
        message,             // an explanation to show unchanged
        notSignedIn,         // no session, or the site answered 401
        spotifyNotConnected, // the site answered 409 (or an endpoint maps 401 to it)
    };

    static SiteAPIFailure server(int status) { return SiteAPIFailure(Kind::server, status, {}); }
    static SiteAPIFailure message(const QString &text) { return SiteAPIFailure(Kind::message, 0, text); }
    static SiteAPIFailure notSignedIn() { return SiteAPIFailure(Kind::notSignedIn, 0, {}); }
    static SiteAPIFailure spotifyNotConnected() { return SiteAPIFailure(Kind::spotifyNotConnected, 0, {}); }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString text() const { return m_text; }

    const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const SiteAPIFailure &a, const SiteAPIFailure &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_text == b.m_text;
    }

private:
    SiteAPIFailure(Kind kind, int status, const QString &text);

    Kind m_kind;
    int m_status;
    QString m_text;
    QByteArray m_what;
};
