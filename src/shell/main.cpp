#include "AppInfo.h"
#include "AppNotifier.h"
#include "ContentView.h"
#include "InstanceChannel.h"
#include "ListenRequest.h"
#include "UrlSchemeRegistration.h"

#include <QApplication>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTextStream>
#include <QtQml/qqmlextensionplugin.h>

// The views and the C++ types they use are linked statically.
Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

int main(int argc, char *argv[])
{
    // ---- before the application object (e.g. web engine initialisation) ----

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("quenharbor"));
    QCoreApplication::setApplicationName(QStringLiteral("Murvane"));
    QCoreApplication::setApplicationVersion(AppInfo::version());
    QGuiApplication::setDesktopFileName(QStringLiteral("murvane"));

    QStringList arguments = QCoreApplication::arguments();
    if (arguments.contains(QStringLiteral("--version"))) {
        QTextStream(stdout) << "Murvane " << AppInfo::version() << '\n';
        return 0;
    }
    arguments.removeFirst();

    // One instance per user: a later start (the desktop opening a murvane:// link, the "listen"
    // action, or the user starting the application again) hands its arguments to the running one
    // and ends.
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

    AppNotifier notifier;
    if (arguments.contains(QStringLiteral("--listen")))
        ListenRequest::setPending(true);

    // ---- application-wide models (update model, companion controller) ----

    ContentView view(&notifier);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({ { QStringLiteral("view"), QVariant::fromValue(&view) } });
    engine.load(QUrl(QStringLiteral("qrc:/Murvane/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        QTextStream(stderr) << "Murvane: the window could not be loaded\n";
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    QObject::connect(window, SIGNAL(quitRequested()), &app, SLOT(quit()));

    QObject::connect(&channel, &InstanceChannel::argumentsReceived, &view, [&](const QStringList &received) {
        if (received.contains(QStringLiteral("--listen")))
            ListenRequest::perform(&notifier);
        for (const QString &argument : received) {
            if (!argument.startsWith(QLatin1String("--")))
                view.openURL(QUrl(argument));
        }
        window->show();
        window->raise();
        window->requestActivate();
    });
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QLatin1String("--")))
            view.openURL(QUrl::fromUserInput(argument, QDir::currentPath(), QUrl::AssumeLocalFile));
    }

    return app.exec();
}
