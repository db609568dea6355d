// Shows the update banner (and the manual check's alert) in one state in a real window and saves
// what the window shows.
// Usage: murvane_update_viewer OUTPUT.png STATE [--dark]
// STATE: offer, store-offer, installing, problem-offer, problem, alert-offer, alert-up-to-date.
#include "AppUpdateModel.h"
#include "UpdateError.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

// A statically linked QML module registers its types through a plugin class that nothing else
// refers to, so the import keeps the linker from dropping it and lets the engine find the module.
Q_IMPORT_QML_PLUGIN(MurvanePlugin)
Q_IMPORT_QML_PLUGIN(Murvane_ScreensPlugin)

namespace {

// Answers every source with one manifest.
class FixedManifest : public UpdateTransport
{
public:
    explicit FixedManifest(QByteArray body)
        : m_body(std::move(body))
    {
    }
    // The URL and the size limit are ignored, so a check for updates gets its manifest at once and
    // without a network.
    QCoro::Task<QByteArray> fetch(QUrl, qint64) override { co_return m_body; }
    // The co_return after the throw is never reached, but it makes this function a coroutine: the
    // error then travels in the returned task to whoever awaits it, instead of leaving the call
    // itself.
    QCoro::Task<qint64> download(QUrl, int, qint64) override
    {
        throw UpdateRequestError(1, QStringLiteral("Connection refused"));
        co_return 0;
    }

private:
    QByteArray m_body;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Read from the application, not argv, so that options Qt takes for itself, such as -platform,
    // are already gone.
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: murvane_update_viewer OUTPUT.png STATE [--dark]\n");
        return 2;
    }
    // The first two arguments are taken by position, so --dark has to follow them.
    const QString output = arguments.at(0);
    const QString state = arguments.at(1);
    const bool dark = arguments.contains(QStringLiteral("--dark"));

    AppUpdateModel::Setup setup;
    setup.distribution = Distribution::direct;
    setup.current = {QStringLiteral("0.1.0"), QStringLiteral("1")};
    // The model runs as 0.1.0 build 1. The manifest for alert-up-to-date names that same build,
    // the other one a newer version, and so the state's name decides what a check finds.
    setup.transport = std::make_unique<FixedManifest>(state == QLatin1String("alert-up-to-date")
                                                          ? QByteArray(R"({"version": "0.1.0", "build": "1", "minimumOS": ""})")
                                                          : QByteArray(R"({"version": "0.2.0", "build": "1", "minimumOS": ""})"));
    // Declared before the engine so that it is destroyed after it: the scene holds a plain pointer
    // to the model.
    AppUpdateModel model(std::move(setup));
    const AppUpdateOffer direct = AppUpdateOffer::direct({QStringLiteral("0.2.0"), QStringLiteral("1"), QString(), QString()});
    const QString problem = QStringLiteral("the downloaded app is version 0.2.1, not 0.2.0");
    if (state == QLatin1String("offer")) {
        model.setOffer(direct);
    } else if (state == QLatin1String("store-offer")) {
        model.setOffer(AppUpdateOffer::store(QStringLiteral("0.2.0"), QUrl(QStringLiteral("https://apps.example/murvane"))));
    } else if (state == QLatin1String("installing")) {
        model.setOffer(direct);
        model.setProgress(QStringLiteral("Installing Murvane 0.2.0") + QChar(0x2026));
    } else if (state == QLatin1String("problem-offer")) {
        model.setOffer(direct);
        model.setProblem(problem);
    } else if (state == QLatin1String("problem")) {
        // No offer is set here, so the problem has to show on its own.
        model.setProblem(AppUpdateModel::kCannotUpdateItself);
    } else if (!state.startsWith(QLatin1String("alert-"))) {
        // The alert states come past this branch with nothing set; checkNow() fills them in once
        // the scene is loaded.
        std::fprintf(stderr, "murvane_update_viewer: unknown state %s\n", qPrintable(state));
        return 2;
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // Has to come before load(), since the values are applied while the root object is being
    // created.
    engine.setInitialProperties({{QStringLiteral("updates"), QVariant::fromValue(&model)}, {QStringLiteral("dark"), dark}});
    engine.load(QUrl(QStringLiteral("qrc:/scene/UpdateScene.qml")));
    // A scene that fails to load leaves no root object, and a root that is no window makes the
    // cast null; both end in the message below.
    auto *window = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "murvane_update_viewer: the scene did not load\n");
        return 1;
    }
    // Asked for after loading, so that the scene is there to show the answer.
    if (state.startsWith(QLatin1String("alert-")))
        model.checkNow();

    int frames = 0;
    // The signal can come from the render thread. With the application as context the handler runs
    // in the main thread, where grabWindow() has to be called.
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        // Late enough for the effects' layers and the dialog's opening transition.
        if (++frames != 12)
            return;
        // The grab waits for the next turn of the event loop, outside the signal's handler. The
        // counter passes 12 once, so there is one grab.
        QTimer::singleShot(0, &app, [&] {
            const QImage image = window->grabWindow();
            // The card's place in the window, for the checks of the caller.
            auto *card = window->findChild<QQuickItem *>(QStringLiteral("updateBannerCard"));
            if (card && card->isVisible()) {
                // In scene units, which differ from the picture's pixels when the screen is
                // scaled.
                const QRectF r = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
                std::printf("card %d %d %d %d\n", qRound(r.x()), qRound(r.y()), qRound(r.width()), qRound(r.height()));
            } else {
                // Printed for a hidden card too, so the caller gets a card line in either case.
                std::printf("card none\n");
            }
            std::fflush(stdout);
            const bool saved = !image.isNull() && image.save(output);
            if (!saved)
                std::fprintf(stderr, "murvane_update_viewer: cannot save %s\n", qPrintable(output));
            app.exit(saved ? 0 : 1);
        });
    });
    // A window at rest draws no new frames and would never reach the twelfth. At one request per
    // 40 ms that takes about half a second.
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, window, &QQuickWindow::update);
    repaint.start(40);
    // Ends the run with a failure if the window is never shown, so that a caller does not wait for
    // ever.
    QTimer::singleShot(20000, &app, [&] {
        std::fprintf(stderr, "murvane_update_viewer: no frame was shown in 20 s\n");
        app.exit(1);
    });
    return app.exec();
}
