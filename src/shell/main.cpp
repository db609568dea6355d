#include "AppInfo.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quenharbor"));
    QCoreApplication::setApplicationName(QStringLiteral("Murvane"));
    QCoreApplication::setApplicationVersion(AppInfo::version());

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "Murvane " << AppInfo::version() << '\n';
        return 0;
    }

    QTextStream(stderr) << "Murvane " << AppInfo::version()
                        << ": the window is not built yet; try --version\n";
    return 2;
}
