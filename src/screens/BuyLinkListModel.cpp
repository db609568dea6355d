/*
 * Serves buy links to QML as a flat list. setLinks replaces the sorted links and the fallback
 * artwork together, under one model reset. data works out each role on request, mostly through
 * BuyLinkRowRules, so no derived text is stored that could go stale.
 */
#include "BuyLinkListModel.h"

#include "BuyLinkRowRules.h"

BuyLinkListModel::BuyLinkListModel(QObject *parent)
    : QAbstractListModel(parent)
{ }

void BuyLinkListModel::setLinks(
    const QList<SiteRecords::BuyLink> &links, const std::optional<QString> &trackArtwork)
{
    // Both members change inside the reset, because a row's picture can depend on the artwork as
    // well as on its link.
    beginResetModel();
    m_links = SiteRecords::BuyLink::inWebOrder(links);
    m_trackArtwork = trackArtwork;
    endResetModel();
    emit countChanged();
}

int BuyLinkListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_links.size());
}

QVariant BuyLinkListModel::data(const QModelIndex &index, int role) const
{
    // A valid index has no negative row, so only the upper bound is left to test.
    if (!index.isValid() || index.row() >= m_links.size())
        return {};
    const SiteRecords::BuyLink &link = m_links.at(index.row());
    switch (role) {
    case LinkIdRole:
        return link.id;
    case StoreNameRole:
        return link.displayName();
    case TargetRole:
        return BuyLinkRowRules::target(link);
    case ImageSourceRole:
        return BuyLinkRowRules::imageSource(link, m_trackArtwork);
    case ShowsDirectRole:
        return BuyLinkRowRules::showsDirect(link);
    case PercentTextRole:
        return BuyLinkRowRules::percentText(link.matchScore);
    case PercentToneRole:
        // percentTone needs a number; without a score the tone is empty, as is the percentage
        // text.
        return link.matchScore ? BuyLinkRowRules::percentTone(*link.matchScore) : QString();
    case DetailTextRole:
        return BuyLinkRowRules::detailText(link);
    case SearchTargetRole:
        return BuyLinkRowRules::searchTarget(link);
    default:
        return {};
    }
}

QHash<int, QByteArray> BuyLinkListModel::roleNames() const
{
    return {
        { LinkIdRole, "linkId" },
        { StoreNameRole, "storeName" },
        { TargetRole, "target" },
        { ImageSourceRole, "imageSource" },
        { ShowsDirectRole, "showsDirect" },
        { PercentTextRole, "percentText" },
        { PercentToneRole, "percentTone" },
        { DetailTextRole, "detailText" },
        { SearchTargetRole, "searchTarget" },
    };
}
