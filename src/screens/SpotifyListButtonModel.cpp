/*
 * Derives a card's Spotify row from three sources: the list model, the sign-in model and the song
 * at one row of the cards. Nothing of the row is cached: each getter works it out again through
 * current(), and one changed() signal, raised by any source, refreshes them all. User actions go
 * back to the list model, or out as signals when a dialog is needed. Adding and connecting wait
 * for replies in coroutines, which hold this object only through a guarded pointer.
 */
#include "SpotifyListButtonModel.h"

#include "AuthModel.h"
#include "Candidate.h"
#include "SiteAPI.h"
#include "SpotifyListModel.h"

#include <QNetworkAccessManager>

SpotifyListButtonModel::SpotifyListButtonModel(QObject *parent)
    : QObject(parent)
{ }

QObject *SpotifyListButtonModel::list() const
{
    return m_list;
}

void SpotifyListButtonModel::setList(QObject *list)
{
    // The cast gives null for an object of another type, which then counts as having no list.
    auto *model = qobject_cast<SpotifyListModel *>(list);
    if (m_list == model)
        return;
    if (m_list)
        disconnect(m_list, nullptr, this, nullptr);
    m_list = model;
    if (model) {
        connect(model, &SpotifyListModel::statesChanged, this, &SpotifyListButtonModel::changed);
        connect(model, &SpotifyListModel::playlistsChanged, this, &SpotifyListButtonModel::changed);
    }
    emit changed();
}

QObject *SpotifyListButtonModel::auth() const
{
    return m_auth;
}

void SpotifyListButtonModel::setAuth(QObject *auth)
{
    // Old connections go first, so setting the same model again leaves one connection, not two.
    if (m_auth)
        disconnect(m_auth, nullptr, this, nullptr);
    m_auth = qobject_cast<AuthModel *>(auth);
    if (m_auth)
        connect(m_auth, &AuthModel::isSignedInChanged, this, &SpotifyListButtonModel::changed);
    emit changed();
}

void SpotifyListButtonModel::setCards(CandidateListModel *cards)
{
    if (m_cards == cards)
        return;
    if (m_cards)
        disconnect(m_cards, nullptr, this, nullptr);
    m_cards = cards;
    // A change to the data of any card refreshes this row, not just a change to its own.
    if (cards)
        connect(cards, &QAbstractItemModel::dataChanged, this, &SpotifyListButtonModel::changed);
    emit changed();
}

void SpotifyListButtonModel::setRow(int row)
{
    if (m_row == row)
        return;
    m_row = row;
    emit changed();
}

const MatchInfo *SpotifyListButtonModel::song() const
{
    // Callers must test for null, since there is no song without a card model.
    return m_cards ? m_cards->info(m_row) : nullptr;
}

SpotifyListRow::Row SpotifyListButtonModel::current() const
{
    const MatchInfo *info = song();
    // Signed out, the row knows nothing of a Spotify list: it offers "Add to list", which asks
    // the user to sign in, never "Remove".
    const bool signedOut = m_auth && !m_auth->isSignedIn();
    // A missing sign-in model does not count as signed out here, though addTapped() does ask for a
    // sign-in then.
    const ListState state = m_list && info && !signedOut ? m_list->stateOf(*info) : ListState::unknown();
    QString name;
    switch (state.kind) {
    case ListState::Kind::inList:
        name = QStringLiteral("inList");
        break;
    case ListState::Kind::failed:
        name = QStringLiteral("failed");
        break;
    case ListState::Kind::notInList:
        name = QStringLiteral("notInList");
        break;
    case ListState::Kind::working:
        name = QStringLiteral("working");
        break;
    case ListState::Kind::unknown:
        name = QStringLiteral("unknown");
        break;
    }
    // The state crosses over by name; "unknown" and "notInList" both come out as the add row.
    return SpotifyListRow::row(name, state.playlists, state.message,
        state.failedOperation == ListState::Operation::remove ? SpotifyListRow::Operation::remove
                                                              : SpotifyListRow::Operation::add);
}

QString SpotifyListButtonModel::kind() const
{
    switch (current().kind) {
    case SpotifyListRow::Kind::working:
        return QStringLiteral("working");
    case SpotifyListRow::Kind::inList:
        return QStringLiteral("inList");
    case SpotifyListRow::Kind::failed:
        return QStringLiteral("failed");
    case SpotifyListRow::Kind::add:
        break;
    }
    return QStringLiteral("add");
}

QString SpotifyListButtonModel::action() const
{
    switch (current().action) {
    case SpotifyListRow::Action::startAdd:
        return QStringLiteral("startAdd");
    case SpotifyListRow::Action::confirmRemoval:
        return QStringLiteral("confirmRemoval");
    case SpotifyListRow::Action::retryAdd:
        return QStringLiteral("retryAdd");
    case SpotifyListRow::Action::retryRemove:
        return QStringLiteral("retryRemove");
    case SpotifyListRow::Action::none:
        break;
    }
    return QStringLiteral("none");
}

QVariantList SpotifyListButtonModel::playlists() const
{
    QVariantList result;
    if (!m_list)
        return result;
    for (const auto &playlist : m_list->playlists()) {
        if (playlist.spotifyId)
            result.append(QVariantMap { { QStringLiteral("id"), playlist.id },
                { QStringLiteral("name"), playlist.name } });
    }
    return result;
}

QCoro::Task<> SpotifyListButtonModel::runAdd(QPointer<SpotifyListButtonModel> self)
{
    // A local pointer keeps to the list that is loaded, even if setList() swaps the member during
    // the wait.
    QPointer<SpotifyListModel> list = self->m_list;
    if (!list)
        co_return;
    co_await list->load(true);
    // The card or the list may have been destroyed during the load.
    if (!self || !list)
        co_return;
    // The connection is read only after the load, so the choice of dialog rests on the refreshed
    // list model.
    if (list->isConnected())
        emit self->playlistPickRequested();
    else
        emit self->connectOffered();
}

void SpotifyListButtonModel::addTapped()
{
    if (!m_auth || !m_auth->isSignedIn()) {
        emit signInRequested();
        return;
    }
    runAdd(QPointer<SpotifyListButtonModel>(this));
}

void SpotifyListButtonModel::addTo(const QString &playlistID)
{
    const MatchInfo *info = song();
    if (!m_list || !info)
        return;
    for (const auto &playlist : m_list->playlists()) {
        // The identifier is looked up again in the current playlists; one that is no longer among
        // them adds nothing.
        if (playlist.id == playlistID) {
            m_list->add(*info, playlist);
            return;
        }
    }
}

void SpotifyListButtonModel::remove()
{
    const MatchInfo *info = song();
    // A removal dialog left open across a sign-out removes nothing.
    if (m_list && info && current().kind == SpotifyListRow::Kind::inList)
        m_list->remove(*info);
}

void SpotifyListButtonModel::retry()
{
    const MatchInfo *info = song();
    if (!m_list || !info)
        return;
    // The decision follows the row's action, so it matches what the row shows. Passing no playlist
    // leaves the choice to the list model.
    if (current().action == SpotifyListRow::Action::retryRemove)
        m_list->remove(*info);
    else
        m_list->add(*info, std::nullopt);
}

QCoro::Task<> SpotifyListButtonModel::runConnect(QPointer<SpotifyListButtonModel> self)
{
    QPointer<AuthModel> auth = self->m_auth;
    if (!auth)
        co_return;
    auto *network = new QNetworkAccessManager(self);
    const bool connected = co_await auth->connectSpotify(SiteAPI(network));
    network->deleteLater();
    // Going through addTapped() checks the sign-in again and reloads the list before a dialog is
    // offered.
    if (self && connected)
        self->addTapped();
}

void SpotifyListButtonModel::connectSpotify()
{
    runConnect(QPointer<SpotifyListButtonModel>(this));
}
