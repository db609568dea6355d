#pragma once

#include "Attempt.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class HistoryModel;
class Matcher;

// The history tab's list: the matcher's local attempts merged with the server's copy
// (Attempt::merged: every local attempt, then the server attempts not known locally, newest
// first). Follows both lists. Roles: "attempt" (the Attempt, for AttemptRow's model), "attemptID",
// "title", "subtitle" and "sourceSymbol".
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window makes the history list.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY countChanged)

public:
    enum Role { AttemptRole = Qt::UserRole + 1, AttemptIDRole, TitleRole, SubtitleRole, SourceSymbolRole };

    HistoryListModel(Matcher *matcher, HistoryModel *history, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const QList<Attempt> &rows() const { return m_rows; }
    // The attempt of a row, when the row exists.
    std::optional<Attempt> attemptAt(int row) const;

signals:
    void countChanged();

private:
    void rebuild();

    QPointer<Matcher> m_matcher;
    QPointer<HistoryModel> m_history;
    QList<Attempt> m_rows;
};
