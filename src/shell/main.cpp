#include "AppInfo.h"
#include "InstanceChannel.h"
#include "UrlSchemeRegistration.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quenharbor"));
    QCoreApplication::setApplicationName(QStringLiteral("Murvane"));
    QCoreApplication::setApplicationVersion(AppInfo::version());

    QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "Murvane " << AppInfo::version() << '\n';
        return 0;
    }
    arguments.removeFirst();

    // One instance per user: a later start (the desktop opening a murvane:// link, or the user
    // starting the application again) hands its arguments to the running one and ends.
    InstanceChannel channel;
    if (!channel.claim()) {
        QString error;
        if (InstanceChannel::handOver(QStringLiteral("murvane"), {}, arguments, 5000, &error))
            return 0;
        QTextStream(stderr) << "Murvane: " << channel.errorString() << ' ' << error << '\n';
        return 1;
    }

    QString registrationError;
    if (!UrlSchemeRegistration::install(QCoreApplication::applicationFilePath(), &registrationError))
        QTextStream(stderr) << "Murvane: murvane:// links will not reach the application: " << registrationError << '\n';

    QTextStream(stderr) << "Murvane " << AppInfo::version()
                        << ": the window is not built yet; try --version\n";
    return 2;
}
