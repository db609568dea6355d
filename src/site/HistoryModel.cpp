/*
 * Replaces the list as a whole after a successful fetch, and edits it locally before the site
 * hears of a delete. Work after a wait touches the model only through a QPointer.
 */
#include "HistoryModel.h"

#include "SessionStore.h"

#include <QCoroFuture>
#include <QPointer>

HistoryModel::HistoryModel(SiteAPI api, TokenReader token, QObject *parent)
    : QObject(parent)
    , m_api(std::move(api))
    , m_token(std::move(token))
{ }

HistoryModel::TokenReader HistoryModel::defaultToken()
{
    return []() -> QCoro::Task<std::optional<QString>> {
        co_return co_await SessionStore::readToken();
    };
}

QCoro::Task<> HistoryModel::reload()
{
    QPointer<HistoryModel> self(this);
    // Copies, so that the requests can finish even if the model goes away meanwhile.
    const SiteAPI api = m_api;
    // The token only decides whether to ask at all; its value is not used here.
    const std::optional<QString> token = co_await m_token();
    if (!self || !token)
        co_return;
    QList<Attempt> list;
    try {
        list = co_await api.detections();
    } catch (...) {
        co_return;
    }
    if (!self)
        co_return;
    m_server = std::move(list);
    emit serverChanged();
}

void HistoryModel::remove(const QUuid &id)
{
    if (m_server.removeIf([&id](const Attempt &attempt) { return attempt.id == id; }) > 0)
        emit serverChanged();

    // The state is passed as parameters, which the coroutine frame keeps; captures would die with
    // the temporary lambda at the first wait.
    [](QPointer<HistoryModel> self, SiteAPI api, QString identifier) -> QCoro::Task<> {
        try {
            co_await api.deleteDetection(identifier);
        } catch (...) { }
        if (self)
            emit self->removeFinished();
    }(QPointer<HistoryModel>(this), m_api, uuidText(id));
}
