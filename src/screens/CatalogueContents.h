#pragma once

#include "CatalogueSession.h"
#include "CatalogueSummary.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class CatalogueIndexer;

// How many songs the catalogue holds, read off the GUI thread through the matcher's own catalogue
// (the store is open once in this process): at the start, after each background pass and when a
// search ends with no match. It gives the window's indexing line (the pass's result, then how many
// songs the catalogue holds and where they are read from) and, while the catalogue holds no songs,
// the reason a no-match shows.
class CatalogueContents : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one catalogue contents.")
    // Songs in the catalogue (a catalogue not made yet holds none); −1 until read, or when it
    // cannot be read.
    Q_PROPERTY(int songCount READ songCount NOTIFY changed)
    // The indexing line: the indexer's own while it reads, its result with the summary after.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // Why a no-match shows, while the catalogue holds no songs and no pass is reading; else empty.
    Q_PROPERTY(QString emptyNotice READ emptyNotice NOTIFY changed)

public:
    explicit CatalogueContents(CatalogueSessionFactory sessions, QObject *parent = nullptr);

    // The background pass whose line this completes, and after whose runs the count is read.
    void setIndexer(CatalogueIndexer *indexer);
    // The folders named as where the songs are read from; `home` is written "~".
    void setSources(const CatalogueSummary::Sources &sources, const QString &home);

    int songCount() const { return m_songs; }
    QString statusLine() const;
    QString emptyNotice() const;

public slots:
    // Reads the count again; the answer comes later (changed).
    void refresh();

signals:
    void changed();

private:
    void apply(quint64 generation, int songs, bool afterPass);

    CatalogueSessionFactory m_sessions;
    QPointer<CatalogueIndexer> m_indexer;
    CatalogueSummary::Sources m_sources;
    QString m_home;
    int m_songs = -1;
    // The count was read after the last pass ended: the line may name it.
    bool m_readAfterPass = false;
    bool m_passRunning = false;
    quint64 m_generation = 0;
};
