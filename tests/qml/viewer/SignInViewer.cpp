// Shows the sign-in card in a real window and saves what the window shows.
// Usage: murvane_signin_viewer OUTPUT.png [--busy] [--error TEXT]
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(MurvanePlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption busy(QStringLiteral("busy"), QStringLiteral("Show the busy state."));
    const QCommandLineOption error(
        QStringLiteral("error"), QStringLiteral("Show this error text."), QStringLiteral("text"));
    parser.addOptions({ busy, error });
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("PNG file to write."));
    parser.process(app);
    if (parser.positionalArguments().size() != 1) {
        std::fprintf(stderr, "usage: murvane_signin_viewer OUTPUT.png [--busy] [--error TEXT]\n");
        return 2;
    }
    const QString output = parser.positionalArguments().first();

    QQmlApplicationEngine engine;
    // The statically linked module's files and qmldir live in the resources under /Murvane.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({ { QStringLiteral("busy"), parser.isSet(busy) },
        { QStringLiteral("errorText"), parser.value(error) } });
    engine.load(QUrl(QStringLiteral("qrc:/scene/SignInScene.qml")));
    auto *window = engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) {
        std::fprintf(stderr, "murvane_signin_viewer: the scene did not load\n");
        return 1;
    }

    // Grab after a few frames, once the effects' layers have been rendered.
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&] {
        if (++frames != 3)
            return;
        QTimer::singleShot(0, &app, [&] {
            const QImage image = window->grabWindow();
            // The card's place in the window, for the checks of the caller.
            if (auto *card = window->findChild<QQuickItem *>(QStringLiteral("card"))) {
                const QRectF r = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
                std::printf("card %d %d %d %d\n", qRound(r.x()), qRound(r.y()), qRound(r.width()),
                    qRound(r.height()));
                std::fflush(stdout);
            }
            const bool saved = !image.isNull() && image.save(output);
            if (!saved)
                std::fprintf(stderr, "murvane_signin_viewer: cannot save %s\n", qPrintable(output));
            app.exit(saved ? 0 : 1);
        });
    });
    // The busy indicator animates, so frames keep coming; without it, ask for them.
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, window, &QQuickWindow::update);
    repaint.start(50);
    QTimer::singleShot(20000, &app, [&] {
        std::fprintf(stderr, "murvane_signin_viewer: no frame was shown in 20 s\n");
        app.exit(1);
    });
    return app.exec();
}
