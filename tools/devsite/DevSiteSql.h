#pragma once

// The small SQL and JSON helpers the store's files share.

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>

namespace DevSiteSql {

inline QString randomCode(int bytes)
{
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(raw.begin(), raw.end());
    return QString::fromLatin1(raw.toHex());
}

inline QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// A JSON value as an SQL value: absent and null both become NULL.
inline QVariant sqlValue(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return QVariant();
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isDouble())
        return value.toDouble();
    return QString::fromUtf8(
        QJsonDocument::fromVariant(value.toVariant()).toJson(QJsonDocument::Compact));
}

inline QString jsonText(const QJsonValue &value)
{
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    return QString();
}

// Puts an optional column into a record only when it holds something.
inline void putOptional(QJsonObject &record, const char *key, const QVariant &value)
{
    if (value.isNull())
        return;
    record.insert(QLatin1String(key), QJsonValue::fromVariant(value));
}

// One prepared statement with its values bound in order.
class Statement {
public:
    Statement(const QSqlDatabase &db, const char *sql, std::initializer_list<QVariant> values)
        : m_query(db)
    {
        m_query.prepare(QString::fromLatin1(sql));
        for (const QVariant &value : values)
            m_query.addBindValue(value);
        m_ok = m_query.exec();
        if (!m_ok)
            lastFailure() = m_query.lastError().text();
    }
    // The reason of the latest statement that failed, for messages such as a refused seed.
    static QString &lastFailure()
    {
        static QString text;
        return text;
    }
    bool ok() const { return m_ok; }
    QSqlQuery &query() { return m_query; }
    bool next() { return m_query.next(); }
    QVariant value(int column) const { return m_query.value(column); }
    QString text(int column) const { return m_query.value(column).toString(); }

private:
    QSqlQuery m_query;
    bool m_ok = false;
};

} // namespace DevSiteSql
