#pragma once

#include <QCoroTask>
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <exception>

class QNetworkAccessManager;

// The client of the one unauthenticated request of the account: exchanging the one-time handoff
// code from the sign-in callback for a session token. Sends no cookie.
class AuthService
{
public:
    // Why the exchange gave no token.
    class Failure : public std::exception
    {
    public:
        enum class Kind {
            refused, // the site answered but gave no token; message says why
            network, // the request itself failed
        };
        static Failure refused(const QString &message) { return Failure(Kind::refused, message); }
        static Failure network() { return Failure(Kind::network, {}); }

        Kind kind() const { return m_kind; }
        QString message() const { return m_message; }
        const char *what() const noexcept override { return m_what.constData(); }

        friend bool operator==(const Failure &a, const Failure &b)
        {
            return a.m_kind == b.m_kind && a.m_message == b.m_message;
        }

    private:
        Failure(Kind kind, const QString &message)
            : m_kind(kind)
            , m_message(message)
            , m_what(kind == Kind::network ? QByteArray("network") : "refused(" + message.toUtf8() + ")")
        {
        }
        Kind m_kind;
        QString m_message;
        QByteArray m_what;
    };

    // `session` is not owned and must outlive every request.
    explicit AuthService(QNetworkAccessManager *session);

    QNetworkAccessManager *session() const { return m_session; }

    // POSTs `body` as a JSON object to `path` on the web site and returns the session token of a
    // 200 answer. Throws Failure::refused with the site's "error" text (or "Sign-in failed. Try
    // again.") for any other answer, Failure::network when no answer came.
    QCoro::Task<QString> post(QString path, QMap<QString, QString> body) const;

    // The web site's base address with `path` appended as a path component.
    static QUrl address(const QString &path);

private:
    QNetworkAccessManager *m_session;
};
