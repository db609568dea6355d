#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The two user choices of the views that come from the desktop or from the settings:
// - `appearance`: "light", "dark" or "system" (the setting "appearance"; anything else reads as
//   "system"), which Theme turns into the light or dark colours;
// - `reduceMotion`: GNOME's "enable-animations" turned off, when that can be read; otherwise the
//   setting "reduceMotion". Motion turns every duration to 0 while it is true.
// Reading GNOME's setting runs a short child process; its answer arrives later and only then
// replaces the settings' value.
class DesktopAppearance : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

public:
    explicit DesktopAppearance(QObject *parent = nullptr);

    QString appearance() const { return m_appearance; }
    // Stores the choice in the settings as well.
    void setAppearance(const QString &appearance);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool value);

    // "light", "dark" or "system" for a stored value.
    static QString normalized(const QString &stored);
    // GNOME's answer ("true" / "false", as gsettings prints it) as a reduce-motion value; nothing
    // for any other text.
    static std::optional<bool> reduceMotionFromGnome(const QString &answer);

signals:
    void appearanceChanged();
    void reduceMotionChanged();

private:
    void askGnome();

    QString m_appearance;
    bool m_reduceMotion = false;
};
