#pragma once

#include <QString>
#include <QStringList>

// Writing freedesktop.org desktop entries (.desktop files).
namespace DesktopEntry {

// One argument of an Exec line: plain when it holds only harmless characters, else double-quoted
// with the reserved characters escaped; then the string-value escapes ("\\" for a backslash) and
// "%%" for a percent sign, so the desktop starts exactly this argument.
QString execArgument(const QString &argument);

// The Exec value for `program` followed by `arguments`, each written by execArgument. Field codes
// such as "%u" are not arguments: append them to the result.
QString execLine(const QString &program, const QStringList &arguments = {});

} // namespace DesktopEntry
