/*
 * Loads both choices from the settings, then asks GNOME through a child process whose answer
 * arrives through the event loop. Later changes pass through setters that signal only when the
 * value differs. The appearance is written back to the settings, while a new reduce-motion value
 * stays in memory.
 */
#include "DesktopAppearance.h"

#include <QProcess>
#include <QSettings>
#include <optional>

DesktopAppearance::DesktopAppearance(QObject *parent)
    : QObject(parent)
{
    QSettings settings;
    m_appearance = normalized(settings.value(QStringLiteral("appearance")).toString());
    m_reduceMotion = settings.value(QStringLiteral("reduceMotion"), false).toBool();
    askGnome();
}

QString DesktopAppearance::normalized(const QString &stored)
{
    const QString value = stored.trimmed().toLower();
    if (value == QLatin1String("light") || value == QLatin1String("dark"))
        return value;
    return QStringLiteral("system");
}

// The sense flips here: "true\n" means animations are on, so the result is false.
std::optional<bool> DesktopAppearance::reduceMotionFromGnome(const QString &answer)
{
    const QString value = answer.trimmed();
    if (value == QLatin1String("true"))
        return false;
    if (value == QLatin1String("false"))
        return true;
    return std::nullopt;
}

void DesktopAppearance::setAppearance(const QString &appearance)
{
    const QString value = normalized(appearance);
    // Written before the comparison, because a stored "blue" already reads as "system": choosing
    // "system" then signals nothing but still replaces the odd text.
    QSettings().setValue(QStringLiteral("appearance"), value);
    if (m_appearance == value)
        return;
    m_appearance = value;
    emit appearanceChanged();
}

void DesktopAppearance::setReduceMotion(bool value)
{
    if (m_reduceMotion == value)
        return;
    m_reduceMotion = value;
    emit reduceMotionChanged();
}

void DesktopAppearance::askGnome()
{
    auto *process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0) {
            // The condition tests whether there is an answer; an answer of false still reaches the
            // setter.
            if (const auto reduce = reduceMotionFromGnome(QString::fromUtf8(process->readAllStandardOutput())))
                setReduceMotion(*reduce);
        }
        process->deleteLater();
    });
    // A process that never started emits no finished(), so it is released here; after a crash
    // finished() still comes and does it.
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(QStringLiteral("gsettings"),
        { QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations") });
}
