/*
 * Assembles the setup of the update model from the build settings and the running process, then
 * hands it over whole. The installer is added only when its conditions hold; without it the model
 * answers an accepted direct offer with a message.
 */
#include "ApplicationUpdates.h"

#include "LinuxUpdateInstaller.h"
#include "URLSessionTransport.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace ApplicationUpdates {

AppUpdateModel *make(QNetworkAccessManager *network, std::function<void(const QUrl &)> openStore, QObject *parent)
{
    AppUpdateModel::Setup setup;
    setup.distribution = Distributions::current();
    setup.transport = std::make_unique<URLSessionTransport>(network);
    setup.current = AppVersion::current();
    setup.system = OperatingSystem::current();
    setup.openStore = std::move(openStore);
    setup.sources = UpdateSource::current();

    const QByteArray key = LinuxUpdateInstaller::builtInPublicKey();
    const QString folder = LinuxUpdateInstaller::runningInstallDir();
    if (setup.distribution == Distribution::direct && !key.isEmpty() && !folder.isEmpty()) {
        LinuxUpdateInstaller::Settings settings;
        settings.installDir = folder;
        settings.downloadURL = setup.sources.downloadURL;
        settings.signatureURL = setup.sources.signatureURL;
        settings.settingsURL = setup.sources.settingsURL;
        settings.publicKey = key;
        // Copied from setup, so these fields must be filled before this block and before setup is
        // moved into the model.
        settings.current = setup.current;
        // Queued, so that the install's own coroutine returns before the event loop ends.
        settings.requestQuit = [] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
        };
        // Shared ownership, because the model's worker thread holds its own reference while it
        // reads the last outcome.
        setup.installer = std::make_shared<LinuxUpdateInstaller>(std::move(settings));
    }
    // The parent owns the model; with a null parent the caller has to delete it.
    return new AppUpdateModel(std::move(setup), parent);
}

} // namespace ApplicationUpdates
