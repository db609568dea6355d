#pragma once

#include "BuyLinkListModel.h"
#include "LibraryListController.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// The track sheet's state: the track it was opened for, shown as the library model has it now
// (so a status change shows at once), and its buy links, loaded when the sheet comes on screen and
// then resolved to exact product pages where some are only store searches. Each opening starts
// from nothing and loads again.
class LibraryTrackSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LibraryListController *list READ list WRITE setList NOTIFY listChanged)
    // Setting it takes the track as the list holds it at that moment.
    Q_PROPERTY(QString trackId READ trackId WRITE setTrackId NOTIFY currentChanged)
    Q_PROPERTY(QString title READ title NOTIFY currentChanged)
    Q_PROPERTY(QString artist READ artist NOTIFY currentChanged)
    Q_PROPERTY(QString album READ album NOTIFY currentChanged)
    Q_PROPERTY(bool hasAlbum READ hasAlbum NOTIFY currentChanged)
    Q_PROPERTY(QString artworkSource READ artworkSource NOTIFY currentChanged)
    Q_PROPERTY(QString playLabel READ playLabel NOTIFY currentChanged)
    Q_PROPERTY(QString fullTrackLink READ fullTrackLink NOTIFY currentChanged)
    Q_PROPERTY(QString statusButtonTitle READ statusButtonTitle NOTIFY currentChanged)
    Q_PROPERTY(BuyLinkListModel *links READ links CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool resolving READ resolving NOTIFY resolvingChanged)
public:
    static constexpr const char *kBuyLinksFailure = "Could not load the buy links.";

    explicit LibraryTrackSheetController(QObject *parent = nullptr);

    LibraryListController *list() const { return m_list; }
    void setList(LibraryListController *list);
    QString trackId() const { return m_track.id; }
    void setTrackId(const QString &id);

    const SiteAPI::LibraryTrack &current() const;
    QString title() const { return current().title; }
    QString artist() const { return current().artist; }
    QString album() const { return current().album.value_or(QString()); }
    bool hasAlbum() const { return current().album.has_value(); }
    QString artworkSource() const;
    QString playLabel() const;
    QString fullTrackLink() const;
    QString statusButtonTitle() const;
    BuyLinkListModel *links() { return &m_links; }
    bool loading() const { return m_loading; }
    bool resolving() const { return m_resolving; }

    // Loads the buy links (started when the sheet comes on screen).
    Q_INVOKABLE void load();
    QCoro::Task<> loadLinks();
    Q_INVOKABLE void play();
    Q_INVOKABLE void toggleStatus();
    Q_INVOKABLE bool openFullTrack() const;

signals:
    void listChanged();
    void currentChanged();
    void loadingChanged();
    void resolvingChanged();

private:
    void setLoading(bool value);
    void setResolving(bool value);

    QPointer<LibraryListController> m_list;
    SiteAPI::LibraryTrack m_track;
    mutable SiteAPI::LibraryTrack m_current;
    BuyLinkListModel m_links;
    bool m_loading = true;
    bool m_resolving = false;
};
