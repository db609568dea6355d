#pragma once

#include "SiteRecords.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The buy links of the track sheet, in the web site's store order, with what each row shows.
class BuyLinkListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LibraryTrackSheetController")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        LinkIdRole = Qt::UserRole + 1,
        StoreNameRole,
        TargetRole,
        ImageSourceRole,
        ShowsDirectRole,
        PercentTextRole,
        PercentToneRole,
        DetailTextRole,
        SearchTargetRole,
    };

    explicit BuyLinkListModel(QObject *parent = nullptr);

    // Replaces the rows with `links` sorted into store order; `trackArtwork` stands in for a link
    // without a picture of its own.
    void setLinks(const QList<SiteRecords::BuyLink> &links, const std::optional<QString> &trackArtwork);
    const QList<SiteRecords::BuyLink> &links() const { return m_links; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    QList<SiteRecords::BuyLink> m_links;
    std::optional<QString> m_trackArtwork;
};
