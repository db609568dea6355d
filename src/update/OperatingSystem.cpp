/*
 * Picks two values out of os-release text, line by line, and strips their shell-style quoting. The
 * result for the running system is kept for the life of the process.
 */
#include "OperatingSystem.h"

#include <QFile>
#include <QList>

namespace {

QString unquote(QByteArray value)
{
    value = value.trimmed();
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == '"') {
            QByteArray plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                // Inside double quotes a backslash yields the character after it, so a\"b becomes
                // a"b; one at the very end stays.
                if (value.at(i) == '\\' && i + 1 < value.size())
                    ++i;
                plain += value.at(i);
            }
            value = plain;
        }
    }
    return QString::fromUtf8(value);
}

} // namespace

OperatingSystem OperatingSystem::parse(const QByteArray &osRelease)
{
    OperatingSystem system;
    for (const QByteArray &line : osRelease.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        // Skips lines without "=" and lines with nothing before it.
        if (equals <= 0 || line.trimmed().startsWith('#'))
            continue;
        const QByteArray key = line.left(equals).trimmed();
        if (key == "ID")
            system.id = unquote(line.mid(equals + 1));
        else if (key == "VERSION_ID")
            system.version = unquote(line.mid(equals + 1));
    }
    return system;
}

OperatingSystem OperatingSystem::current()
{
    static const OperatingSystem system = [] {
        for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly))
                return parse(file.read(64 * 1024));
        }
        return OperatingSystem{};
    }();
    return system;
}
