/*
 * Keeps the cards of a match as list rows and updates them in small steps, so that views can keep
 * the cards of songs that stay. setCandidates stores the full list in m_all and shows as much of
 * it as m_limit allows; setLimit runs it again on the stored list. When the keys or their order
 * change, keysChanged triggers resolve, which hands the shown songs to the Spotify list. Clicks
 * arrive as row numbers and go through info(), which turns down rows out of range.
 */
#include "CandidateListModel.h"

#include "AppLog.h"
#include "CandidateDetail.h"
#include "DesktopLinks.h"
#include "LinkOpener.h"
#include "PreviewPlaying.h"
#include "SpotifyListModel.h"
#include "StoreLinks.h"
#include "TrackCardText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

CandidateListModel::CandidateListModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // Tied to the keys, so an update that only changes scores does not ask the Spotify list again.
    connect(this, &CandidateListModel::keysChanged, this, &CandidateListModel::resolve);
}

void CandidateListModel::setSpotifyList(QObject *list)
{
    if (m_spotifyList == list)
        return;
    // Without this, account changes of the previous list would go on calling resolve here.
    if (m_spotifyList)
        disconnect(m_spotifyList, nullptr, this, nullptr);
    m_spotifyList = list;
    // After a sign-in or sign-out the list knows nothing: the cards ask again for the account
    // there is now.
    if (auto *model = qobject_cast<SpotifyListModel *>(list))
        connect(model, &SpotifyListModel::accountChanged, this, &CandidateListModel::resolve);
    emit spotifyListChanged();
    // The new list has not been asked about the cards already shown, and no key change may follow
    // to trigger it.
    resolve();
}

void CandidateListModel::resolve()
{
    // With no list set, or an object of another type, the cast gives null and nothing is asked.
    auto *list = qobject_cast<SpotifyListModel *>(m_spotifyList.data());
    if (!list)
        return;
    // The model drops the results of a resolve that a newer change overtook.
    list->resolve(infos());
}

int CandidateListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_candidates.size());
}

QVariant CandidateListModel::data(const QModelIndex &index, int role) const
{
    // checkIndex also refuses an index of another model and a row past the end, so at() below
    // stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Candidate &candidate = m_candidates.at(index.row());
    switch (role) {
    case KeyRole:
        return candidate.id();
    case TitleRole:
        return candidate.info.title;
    case ArtistRole:
        return candidate.info.artist;
    case ArtworkRole: {
        // Images from catalogue data load over http or https only.
        const QUrl url = candidate.info.artworkURL.value_or(QUrl());
        // A missing artwork address became an empty QUrl, whose empty scheme fails both tests.
        // QUrl keeps schemes in lower case, so exact comparison is enough.
        const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
        return web ? url : QUrl();
    }
    case ChanceRole:
        return candidate.certainty();
    case ChanceTextRole:
        return TrackCardText::chanceText(m_chanceLabel, candidate.certainty());
    case BarValueRole:
        return TrackCardText::barValue(candidate.certainty());
    case DetailRole:
        return CandidateDetail::text(candidate);
    case AppleMusicRole:
        return StoreLinks::appleMusicTarget(candidate.info).has_value();
    case SpotifyRole:
        return StoreLinks::hasSpotify(candidate.info);
    default:
        return {};
    }
}

QHash<int, QByteArray> CandidateListModel::roleNames() const
{
    return { { KeyRole, "key" }, { TitleRole, "title" }, { ArtistRole, "artist" },
        { ArtworkRole, "artworkURL" }, { ChanceRole, "chance" }, { ChanceTextRole, "chanceText" },
        { BarValueRole, "barValue" }, { DetailRole, "detail" }, { AppleMusicRole, "hasAppleMusic" },
        { SpotifyRole, "hasSpotify" } };
}

namespace {

qsizetype indexOfKey(const QList<Candidate> &list, const QString &key, qsizetype from)
{
    for (qsizetype i = from; i < list.size(); ++i) {
        if (list.at(i).id() == key)
            return i;
    }
    return -1;
}

} // namespace

// Turns the old rows into the new ones by removing, moving and inserting. From A, B, C to C, A, D:
// B is removed, C moves from 1 to 0, A stays at 1 and D is inserted at 2. This relies on no key
// occurring twice in a list.
void CandidateListModel::setCandidates(const QList<Candidate> &candidates)
{
    // setLimit passes m_all itself, which makes this a harmless self-assignment.
    m_all = candidates;
    // A negative limit means no limit; 0 shows no cards.
    QList<Candidate> shown = m_limit >= 0 ? candidates.mid(0, m_limit) : candidates;
    // Taken before the rows change, to decide at the end which signals are due.
    const QStringList before = keys();
    const int countBefore = count();

    // Rows whose song left go first, from the end.
    for (qsizetype i = m_candidates.size() - 1; i >= 0; --i) {
        // Going backwards, a removal shifts only rows already visited, so `i` stays right.
        if (indexOfKey(shown, m_candidates.at(i).id(), 0) < 0) {
            beginRemoveRows({}, int(i), int(i));
            m_candidates.removeAt(i);
            endRemoveRows();
        }
    }
    // Then each place in turn: keep, move a later row up, or insert a new song.
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QString key = shown.at(i).id();
        if (i < m_candidates.size() && m_candidates.at(i).id() == key) {
            // The same song may come with new values, such as its certainty, so the entry is
            // replaced although the row stays.
            m_candidates[i] = shown.at(i);
            continue;
        }
        // Places before `i` are settled and `i` itself holds another song, so the search starts
        // after it.
        const qsizetype at = indexOfKey(m_candidates, key, i + 1);
        if (at >= 0) {
            // For a move upwards, beginMoveRows and QList::move take the same target number; for a
            // move downwards they would differ by one.
            beginMoveRows({}, int(at), int(at), {}, int(i));
            m_candidates.move(at, i);
            endMoveRows();
            m_candidates[i] = shown.at(i);
        } else {
            beginInsertRows({}, int(i), int(i));
            m_candidates.insert(i, shown.at(i));
            endInsertRows();
        }
    }
    // One signal for all rows covers the entries replaced in place above, which no insert, move or
    // remove signal reports.
    if (!m_candidates.isEmpty())
        emit dataChanged(index(0), index(int(m_candidates.size()) - 1));
    if (count() != countBefore)
        emit countChanged();
    // The comparison includes the order, so a mere reordering also emits keysChanged.
    if (keys() != before)
        emit keysChanged();
}

QList<MatchInfo> CandidateListModel::infos() const
{
    QList<MatchInfo> result;
    result.reserve(m_candidates.size());
    for (const Candidate &candidate : m_candidates)
        result.append(candidate.info);
    return result;
}

const MatchInfo *CandidateListModel::info(int row) const
{
    // The returned pointer leads into m_candidates and holds only until the rows change; code that
    // runs on later must copy the song.
    if (row < 0 || row >= m_candidates.size())
        return nullptr;
    return &m_candidates.at(row).info;
}

QStringList CandidateListModel::keys() const
{
    QStringList result;
    result.reserve(m_candidates.size());
    for (const Candidate &candidate : m_candidates)
        result.append(candidate.id());
    return result;
}

void CandidateListModel::setLimit(int limit)
{
    if (m_limit == limit)
        return;
    m_limit = limit;
    emit limitChanged();
    // Works from the full list, so raising the limit brings back cards that a lower one cut off.
    setCandidates(m_all);
}

void CandidateListModel::setChanceLabel(const QString &label)
{
    if (m_chanceLabel == label)
        return;
    m_chanceLabel = label;
    emit chanceLabelChanged();
    // The label enters only the chance text, so views need not read the other roles again.
    if (!m_candidates.isEmpty())
        emit dataChanged(index(0), index(int(m_candidates.size()) - 1), { ChanceTextRole });
}

void CandidateListModel::openAppleMusic(int row) const
{
    const MatchInfo *song = info(row);
    if (!song)
        return;
    if (const std::optional<QUrl> target = StoreLinks::appleMusicTarget(*song))
        LinkOpener().openWeb(target->toString(QUrl::FullyEncoded));
    else
        appLog(QStringLiteral("LINK refused=apple-music title=") + song->title);
}

void CandidateListModel::openSpotify(int row) const
{
    const MatchInfo *song = info(row);
    if (!song || !StoreLinks::hasSpotify(*song))
        return;
    // Whether the Spotify application is installed is asked of the desktop at the click; the
    // question may take a moment, so it runs off the GUI thread, and the link opens back on it.
    const MatchInfo info = *song;
    // The task captures a copy of the song and nothing of this model, so the rows may change or
    // the model go away while it runs.
    QThreadPool::globalInstance()->start([info] {
        const std::optional<QUrl> app = info.spotifyAppURL();
        // The tests run left to right: without an address of the Spotify application, the desktop
        // is not asked at all.
        const bool installed = app && StoreLinks::isSpotifyAppLink(*app)
            && DesktopLinks::canOpen(app->scheme());
        const std::optional<QUrl> target = StoreLinks::spotifyTarget(info, installed);
        // Posted to the application object, which lives on the GUI thread, rather than to this
        // model, so the link opens even if the cards are gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target, title = info.title] {
                if (target)
                    LinkOpener().openSpotify(target->toString(QUrl::FullyEncoded));
                else
                    appLog(QStringLiteral("LINK refused=spotify title=") + title);
            },
            Qt::QueuedConnection);
    });
}

void CandidateListModel::play(int row, QObject *player) const
{
    const MatchInfo *song = info(row);
    auto *preview = qobject_cast<PreviewPlaying *>(player);
    if (!song || !preview)
        return;
    // The task runs on by itself; the card never waits for playback.
    [](QPointer<PreviewPlaying> preview, MatchInfo info) -> QCoro::Task<> {
        // Player and song are parameters, not captures: a coroutine keeps its parameters in its
        // own frame, while captures would vanish with the temporary lambda. The QPointer reads
        // null once the player is destroyed.
        if (preview)
            co_await preview->play(std::move(info));
    }(QPointer<PreviewPlaying>(preview), *song);
}
