#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The error value of the update feature. Its description is one sentence for the user, shown as
// the update model's problem line.
class UpdateError : public std::exception
{
public:
    enum class Kind {
        badNote,         // the update server did not give a usable answer
        damagedDownload, // the downloaded archive could not be unpacked
        notOurApp,       // the download is not signed by us, cannot be inspected or is not the announced version
        cannotReplace,   // the application cannot replace itself where it is installed
    };

    UpdateError(Kind kind, const QString &message)
        : m_kind(kind)
        , m_message(message.toUtf8())
    {
    }

    static UpdateError badNote(const QString &message) { return {Kind::badNote, message}; }
    static UpdateError damagedDownload(const QString &message) { return {Kind::damagedDownload, message}; }
    static UpdateError notOurApp(const QString &message) { return {Kind::notOurApp, message}; }
    static UpdateError cannotReplace(const QString &message) { return {Kind::cannotReplace, message}; }
    // An answer longer than the one asking for it allows (a transport's refusal).
    static UpdateError tooLarge() { return badNote(QStringLiteral("the update server's answer is too large")); }

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(m_message); }
    // The description is the message itself, for every kind.
    QString description() const { return message(); }
    const char *what() const noexcept override { return m_message.constData(); }

    bool operator==(const UpdateError &other) const { return m_kind == other.m_kind && m_message == other.m_message; }

private:
    Kind m_kind;
    QByteArray m_message;
};

// A request that got no answer at all (no network, refused connection, time-out, TLS failure);
// passed on unchanged, with the network layer's own wording.
class UpdateRequestError : public std::exception
{
public:
    UpdateRequestError(int code, const QString &description)
        : m_code(code)
        , m_description(description.toUtf8())
    {
    }
    int code() const { return m_code; }
    QString description() const { return QString::fromUtf8(m_description); }
    const char *what() const noexcept override { return m_description.constData(); }

private:
    int m_code;
    QByteArray m_description;
};

// A file or process step of the installer that failed (the system's own reason).
class UpdateSystemError : public std::exception
{
public:
    explicit UpdateSystemError(const QString &description)
        : m_description(description.toUtf8())
    {
    }
    QString description() const { return QString::fromUtf8(m_description); }
    const char *what() const noexcept override { return m_description.constData(); }

private:
    QByteArray m_description;
};
