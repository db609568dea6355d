/*
 * Keeps one merged snapshot of two attempt lists and serves it to views by role. A change signal
 * from either source leads to rebuild(), which replaces the whole snapshot, and the row lookups
 * read only that snapshot.
 */
#include "HistoryListModel.h"

#include "AttemptRowText.h"
#include "HistoryModel.h"
#include "Matcher.h"

HistoryListModel::HistoryListModel(Matcher *matcher, HistoryModel *history, QObject *parent)
    : QAbstractListModel(parent)
    , m_matcher(matcher)
    , m_history(history)
{
    // Either source may be null; its list then counts as empty.
    if (matcher)
        connect(matcher, &Matcher::attemptsChanged, this, &HistoryListModel::rebuild);
    if (history)
        connect(history, &HistoryModel::serverChanged, this, &HistoryListModel::rebuild);
    rebuild();
}

void HistoryListModel::rebuild()
{
    const QList<Attempt> local = m_matcher ? m_matcher->attempts() : QList<Attempt>();
    const QList<Attempt> server = m_history ? m_history->server() : QList<Attempt>();
    const bool wasEmpty = m_rows.isEmpty();
    const qsizetype before = m_rows.size();
    // The rows may change only between these two calls, as views drop their old indexes on a
    // reset.
    beginResetModel();
    m_rows = Attempt::merged(local, server);
    endResetModel();
    // Sent after the reset, so listeners read the new count. Swapping three rows for three others
    // resets the model without this signal.
    if (before != m_rows.size() || wasEmpty != m_rows.isEmpty())
        emit countChanged();
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

std::optional<Attempt> HistoryListModel::attemptAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return std::nullopt;
    return m_rows[row];
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, which attemptAt() turns into no attempt.
    const auto attempt = attemptAt(index.row());
    if (!index.isValid() || !attempt)
        return {};
    switch (role) {
    case AttemptRole:
        return QVariant::fromValue(*attempt);
    case AttemptIDRole:
        return uuidText(attempt->id);
    case TitleRole:
        return AttemptRowText::title(*attempt);
    case SubtitleRole:
        return AttemptRowText::subtitle(*attempt);
    case SourceSymbolRole:
        return AttemptRowText::sourceSymbol(attempt->source);
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return { { AttemptRole, "attempt" }, { AttemptIDRole, "attemptID" }, { TitleRole, "title" },
        { SubtitleRole, "subtitle" }, { SourceSymbolRole, "sourceSymbol" } };
}
