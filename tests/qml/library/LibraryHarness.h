#pragma once

#include "AppNotifier.h"
#include "AuthModel.h"
#include "DevSiteProcess.h"
#include "LibraryModel.h"
#include "PreviewPlayer.h"
#include "SourcePlayer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <memory>

// The library tab in a window of its own over real models: the stand-in site (seeded with the
// example seed, its artwork addresses pointing at the running stand-in), the library and account
// models signed in with the seed's session, and the real players (they play into the sound
// server's default sink: a test using the harness holds the sound server's lock). For the
// screenshots of the library screens and for their benchmark.
class LibraryHarness {
public:
    // The example seed with every address of the stand-in at `base`.
    static QJsonObject exampleSeed(const QUrl &base);
    // A seed of `count` generated tracks (with artwork of the stand-in at `base`).
    static QJsonObject generatedSeed(const QUrl &base, int count);

    // The session both seeds sign in with.
    static QString sessionToken();

    LibraryHarness();
    ~LibraryHarness();

    // Starts the stand-in (seeded by `makeSeed` once its address is known), keeps the session in
    // the keyring and makes the models; false with errorString() on failure.
    bool start(const std::function<QJsonObject(const QUrl &)> &makeSeed);
    // Loads the scene; the library tab reloads at once.
    bool show(bool dark = false);
    QString errorString() const { return m_error; }

    // Runs the event loop until `done` holds on a still screen, at most `timeoutMs`: `done` is
    // asked only once queued calls have run and no window has a layout pending (a list and its
    // positioners place their items just before the next frame, and a view moves after that
    // through queued calls), so what it reads is what the next frame shows.
    static bool waitFor(const std::function<bool()> &done, int timeoutMs);
    // Whether the screen is still: queued calls have run and no window has a layout pending.
    static bool isStill();
    // Items by object name along the visual tree below `from` (list delegates and popups have no
    // object parent), appended to `out`.
    static void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out);
    // The requests of the stand-in's log to exactly `path`.
    static QJsonArray requests(DevSiteProcess &site, const QString &path);
    // Runs the event loop for `ms` (frames and image loads settle).
    static void settle(int ms);
    bool save(const QString &file);

    DevSiteProcess &site() { return *m_site; }
    LibraryModel *library() { return m_library; }
    AuthModel *auth() { return m_auth; }
    PreviewPlayer *preview() { return m_preview; }
    SourcePlayer *source() { return m_source; }
    AppNotifier *notifier() { return &m_notifier; }
    QQuickWindow *window() { return m_window; }
    QObject *find(const QString &objectName) const;
    void setFolder(const QString &folder);

private:
    std::unique_ptr<DevSiteProcess> m_site;
    QNetworkAccessManager m_network;
    AppNotifier m_notifier;
    LibraryModel *m_library = nullptr;
    AuthModel *m_auth = nullptr;
    PreviewPlayer *m_preview = nullptr;
    SourcePlayer *m_source = nullptr;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QString m_error;
    QObject m_owner;
};
