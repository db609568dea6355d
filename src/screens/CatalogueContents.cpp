/*
 * Counts the catalogue's songs on a pool thread and turns the count into the window's status line
 * and no-match notice. refresh() numbers each read, the worker posts its result back through the
 * application object, and apply() drops it if a newer read was begun since. The indexer's signals
 * drive this: the start of a pass marks the count as out of date, its end reads it again.
 */
#include "CatalogueContents.h"

#include "AudioError.h"
#include "CatalogueError.h"
#include "CatalogueIndexer.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <utility>

CatalogueContents::CatalogueContents(CatalogueSessionFactory sessions, QObject *parent)
    : QObject(parent)
    , m_sessions(std::move(sessions))
{
}

void CatalogueContents::setIndexer(CatalogueIndexer *indexer)
{
    if (m_indexer)
        disconnect(m_indexer, nullptr, this, nullptr);
    m_indexer = indexer;
    if (indexer) {
        // The signal also comes for progress within a pass, so m_passRunning lets only the first
        // one of a pass reset the flag.
        connect(indexer, &CatalogueIndexer::changed, this, [this] {
            // A new pass: the count read before it is not what the pass leaves.
            if (m_indexer && m_indexer->isIndexing() && !m_passRunning) {
                m_passRunning = true;
                m_readAfterPass = false;
            }
            emit changed();
        });
        connect(indexer, &CatalogueIndexer::finished, this, [this] {
            // Cleared before refresh(), which takes afterPass from it.
            m_passRunning = false;
            refresh();
        });
    }
    emit changed();
}

void CatalogueContents::setSources(const CatalogueSummary::Sources &sources, const QString &home)
{
    m_sources = sources;
    m_home = home;
    emit changed();
}

QString CatalogueContents::statusLine() const
{
    if (!m_indexer)
        return {};
    const QString line = m_indexer->statusLine();
    if (m_indexer->isIndexing())
        return line;
    // A count of -1 makes afterPass() return the bare line.
    return CatalogueSummary::afterPass(line, m_readAfterPass ? m_songs : -1, m_sources, m_home);
}

QString CatalogueContents::emptyNotice() const
{
    // A count of -1 gives no notice either: only a known 0 does.
    if (m_songs != 0 || (m_indexer && m_indexer->isIndexing()))
        return {};
    return CatalogueSummary::emptyCatalogueNoMatch(m_sources, m_home);
}

void CatalogueContents::refresh()
{
    if (!m_sessions)
        return;
    // Reads can overlap: once read 5 is begun, the answer of read 4 is dropped even if it comes
    // last.
    const quint64 generation = ++m_generation;
    const bool afterPass = !m_passRunning;
    QPointer<CatalogueContents> self(this);
    // The worker uses copies, as this object may be destroyed meanwhile; `self` is tested only
    // back in the application's thread.
    QThreadPool::globalInstance()->start([sessions = m_sessions, self = std::move(self), generation, afterPass]() mutable {
        int songs = -1;
        try {
            const std::optional<std::size_t> count = sessions()->trackCount();
            if (count)
                songs = int(std::min<std::size_t>(*count, std::size_t(std::numeric_limits<int>::max())));
        } catch (const AudioError &error) {
            // A catalogue not made yet (no pass has run) holds no songs; one that cannot be read
            // now says nothing of its songs.
            if (error.domain() == CatalogueError::kDomain && error.code() == int(CatalogueError::Code::missing))
                songs = 0;
        } catch (const std::exception &) {
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), generation, songs, afterPass] {
                if (self)
                    self->apply(generation, songs, afterPass);
            },
            Qt::QueuedConnection);
    });
}

void CatalogueContents::apply(quint64 generation, int songs, bool afterPass)
{
    if (generation != m_generation)
        return;
    m_songs = songs;
    if (afterPass && !m_passRunning)
        m_readAfterPass = true;
    emit changed();
}
