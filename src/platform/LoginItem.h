#pragma once

#include <QString>
#include <QStringList>

// Starting the application when the user logs in: an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/murvane.desktop. Touches files: call it off the GUI thread.
namespace LoginItem {

// Where the entry lives.
QString entryPath();

// Whether the entry exists and is not switched off (Hidden=true or X-GNOME-Autostart-enabled=false).
bool isEnabled();

// Writes the entry for `executable` with `arguments` (enabled), or removes it (disabled). Returns
// false with a reason when the file could not be written or removed.
bool setEnabled(bool enabled, const QString &executable = {}, const QStringList &arguments = {},
                QString *error = nullptr);

} // namespace LoginItem
