#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <exception>

// A request to the web site that did not get an answer: no network, refused connection, time-out,
// host not found, or an address that could not be formed. Carries Qt's network error code.
class SiteURLError : public std::exception
{
public:
    SiteURLError(QNetworkReply::NetworkError code, const QString &description)
        : m_code(code)
        , m_description(description.toUtf8())
    {
    }
    QNetworkReply::NetworkError code() const { return m_code; }
    QString description() const { return QString::fromUtf8(m_description); }
    const char *what() const noexcept override { return m_description.constData(); }

private:
    QNetworkReply::NetworkError m_code;
    QByteArray m_description;
};

// An answer of the web site that does not fit the record it should hold (not JSON, a missing
// required key, a value of the wrong type).
class SiteDecodingError : public std::exception
{
public:
    explicit SiteDecodingError(const QString &description)
        : m_description(description.toUtf8())
    {
    }
    QString description() const { return QString::fromUtf8(m_description); }
    const char *what() const noexcept override { return m_description.constData(); }

private:
    QByteArray m_description;
};
