// murvane-devsite: a stand-in of the product web site on a loopback port, for tests and for
// running the application locally (README.md in this folder).
#include "DevSiteServer.h"
#include "DevSiteStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cstdio>

// Turns the command line into a running site: options are checked first, then the store is opened
// and, if asked, seeded, and last the server starts to listen. A failure at one of these steps
// prints a line on stderr and returns, with 2 for a bad port and 1 for a database, seed or listen
// failure. The "listening on" line therefore tells a parent process that setup is complete, and
// the event loop serves requests from then on.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("murvane-devsite"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in of the Murvane web site on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port to listen on; 0 picks a free one."), QStringLiteral("port"),
        QStringLiteral("0"));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral("JSON seed file; replaces the database content."), QStringLiteral("file"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
        QStringLiteral("SQLite database file (default: in memory)."), QStringLiteral("file"),
        QStringLiteral(":memory:"));
    const QCommandLineOption logOption(QStringLiteral("log"),
        QStringLiteral("Print every request and its answer status on stderr."));
    parser.addOptions({ portOption, seedOption, dbOption, logOption });
    // Ends the process itself for --help and for unknown options, so the code below sees a fully
    // parsed command line.
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Text such as "http" fails the conversion, while "70000" converts and needs the range check:
    // the cast to quint16 below would turn it into 4464.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "murvane-devsite: --port must be a number from 0 to 65535\n");
        return 2;
    }

    DevSiteStore store(parser.value(dbOption));
    if (!store.isOpen()) {
        std::fprintf(stderr, "murvane-devsite: cannot open the database: %s\n",
            qPrintable(store.lastError()));
        return 1;
    }
    if (parser.isSet(seedOption)) {
        QFile file(parser.value(seedOption));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(
                stderr, "murvane-devsite: cannot read the seed %s\n", qPrintable(file.fileName()));
            return 1;
        }
        QJsonParseError error {};
        const QJsonDocument seed = QJsonDocument::fromJson(file.readAll(), &error);
        // A parse error yields a null document, so this one test covers broken JSON as well as a
        // valid array.
        if (!seed.isObject()) {
            std::fprintf(stderr, "murvane-devsite: the seed is not a JSON object (%s)\n",
                qPrintable(error.errorString()));
            return 1;
        }
        if (!store.loadSeed(seed.object())) {
            std::fprintf(stderr, "murvane-devsite: the seed was refused: %s\n",
                qPrintable(store.lastError()));
            return 1;
        }
    }

    // Declared after the store, so it is destroyed before the store it was given.
    DevSiteServer server(store);
    server.setAccessLog(parser.isSet(logOption));
    if (server.listenOnLoopback(quint16(port)) == 0) {
        std::fprintf(stderr, "murvane-devsite: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // The address comes from the server and not from the option, since with --port 0 the real port
    // is known only after listening.
    std::printf("listening on %s\n", qPrintable(server.baseUrl().toString()));
    // A piped stdout is block-buffered, and exec() does not return while the site runs: without
    // the flush a waiting parent would not see the line.
    std::fflush(stdout);
    return app.exec();
}
